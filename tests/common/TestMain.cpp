// One QApplication for every test program: widgets, sockets and posted events all need it.
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>

#include "FakeResolver.h"

int main(int argc, char** argv) {
  test_support::LinkFakeResolver();
  if (!std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
