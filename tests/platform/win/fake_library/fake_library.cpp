// A tiny shared object the dynamic-library tests load the way the programs load their
// outside libraries.
extern "C" __attribute__((visibility("default"))) int fake_answer() { return 42; }
