#pragma once
// The test programs' own name resolver, in place of the system's for the reserved domains:
// every test program defines getaddrinfo itself (FakeResolver.cpp), which Qt's name
// lookups reach before the C library's. Names ending in ".invalid" fail at once, so no
// test ever asks a DNS server; names ending in ".test" are answered from the table below,
// after a delay when one is set, on whichever thread asks. Every other name goes to the
// system's resolver.
#include <string>
#include <vector>

namespace test_support {

// Answers `name` (ending in ".test") with `addresses` (numeric IPv4 or IPv6, in this
// order; none: the name does not exist) after `delayMs` milliseconds.
void SetFakeHost(const std::string& name, std::vector<std::string> addresses, int delayMs = 0);
// How often `name` was looked up through the fake table.
int FakeLookups(const std::string& name);
// Keeps the resolver in a program that names nothing else of it; TestMain calls it.
void LinkFakeResolver();

}  // namespace test_support
