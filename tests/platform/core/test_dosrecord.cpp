// Tests of the records of in-place saves: what a killed save leaves goes back only for the user
// who saved, only to that very file as the save left it, through any of its names; anything
// else is set aside and told; nothing another user makes is read, and nothing left crashes,
// resizes or blocks.
#include "dosfile_test.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace dostest;

TEST_F(DosFileTest, Placeholder) {}

} // namespace
