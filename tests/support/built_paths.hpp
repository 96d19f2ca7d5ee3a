#pragma once
// Where the build put what the tests reach outside themselves: the fixtures,
// the test programs' companions, the program under test. The build writes
// these into one generated source of its own, so that no other object holds a
// path of this checkout and a compiler cache serves every clone alike. A
// program may use only those its system builds.

namespace qrn::testing::built {

extern const char* const fixtures;      // tests/fixtures
extern const char* const source_dir;    // the checkout
extern const char* const binary_dir;    // the build tree
extern const char* const test_child;    // the OS layer's test child
extern const char* const job_child;     // the engine jobs' test child (Windows)
extern const char* const engine_server; // the test engine server
extern const char* const engine_holder; // a second program that holds an engine
extern const char* const quorvane;      // the program itself
extern const char* const demo_takes;    // the example's stand-in takes
extern const char* const ffmpeg_bin;    // ffmpeg.exe and ffprobe.exe for Windows

} // namespace qrn::testing::built
