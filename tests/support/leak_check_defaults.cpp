// Built into every test executable of the address-sanitized build.
//
// GCC 12's leak checker learns where the thread-local blocks of libraries loaded after start
// (libcurl's and libheif's dependencies, which the code loads at first use) lie by hooking
// __tls_get_addr, and now and then records one wrongly; its scan at exit then reads that address
// and crashes, failing a run whose tests all passed. Those blocks are left out of the scan.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
