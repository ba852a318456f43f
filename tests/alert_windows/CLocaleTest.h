#pragma once
// A test that runs with the C locale as the default QLocale ("." as the decimal point,
// "," between thousands), the previous default restored afterwards.
#include <QLocale>
#include <gtest/gtest.h>

class CLocaleTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = QLocale();
    QLocale::setDefault(QLocale::c());
  }
  void TearDown() override { QLocale::setDefault(saved_); }

private:
  QLocale saved_;
};
