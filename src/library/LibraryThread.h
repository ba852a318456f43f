#pragma once
// The one thread that may call the library: the thread of the application object it runs
// with, the host's or its own. The library makes its own only on the process's main
// thread, where Qt wants its application, so before any application object exists only
// that thread may call. A call from any other thread does nothing and returns its
// export's neutral value: Qt's objects answer only to their own thread, and a socket or
// timer touched from another one breaks the GUI thread's next turn.

// Whether the calling thread is the library's thread.
bool OnLibraryThread();
// OnLibraryThread(); when not, says so on Qt's warning output, the first time for each
// export (`exportName`), so that a host that keeps calling from the wrong thread is told
// once for every call site without flooding its output.
bool CalledOnLibraryThread(const char* exportName);
