// The pictures and the icon, embedded by the resource compiler into this library: only the
// window part of the program draws them.
