// Where the program meets the outside world through a replaceable part (the clock, the
// message boxes, allocation, sector reads, the file dialogs, what is told of each result),
// the part is installed for a scope: the one given is used from the constructor on and the
// one before it is back from the destructor on, also when an exception leaves the scope.
#pragma once

namespace platform {

template <class Part> class Installed {
public:
    // `install` puts its argument in place and returns the part that was there.
    Installed(Part* (*install)(Part*), Part* part) : m_install(install), m_before(install(part)) {}
    ~Installed() { m_install(m_before); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

private:
    Part* (*m_install)(Part*);
    Part* m_before;
};

} // namespace platform
