// Linked into every program of the sanitizer builds, in front of the C library: a library loaded
// at run time is never unloaded before the process ends.
//
// The OpenGL driver is loaded when the first context is made and unloaded when the windowing
// library destroys its last one, which a program does whenever it makes GPU resources without
// a window of its own and lets them go. What the driver allocated for itself and keeps in its
// own globals then outlives the driver's mapping: the leak check at exit finds the blocks with
// nothing pointing at them and reports them from no module, or from whatever library the
// loader has since mapped over the driver's old addresses. Kept loaded, the driver's globals are
// scanned like any other library's and its blocks are reachable, wherever the loader maps it.
// ThreadSanitizer, for its part, stops a program when a module that its suppressions exempt
// (the driver, tests/tsan.supp) is unloaded: kept loaded, the exemption holds to the end.

// Unloading is only ever a saving of address space, which a program of the test run does not
// need; the handle stays valid, so a later look-up through it still works.
extern "C" int dlclose(void* /*handle*/)
{
    return 0;
}
