// Preloaded by the leak check's own test: 48 MiB of untouched zeros that move every library
// loaded after it to other addresses, so that the test sees the check under another layout.
char planetshowAddressSpacer[48 << 20];
