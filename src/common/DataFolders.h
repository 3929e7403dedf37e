#pragma once
#include <QString>

// Folders for the files the program writes itself: the import's working file
// and the diagnostic log. Beside the program when the user may write to its
// folder (the bundle): <program>/bin/bak/ and <program>/Log/. Otherwise (an
// installed, read-only program folder) under the user's own folders:
// $XDG_CACHE_HOME/trellan/ (default ~/.cache/trellan/) and
// $XDG_STATE_HOME/trellan/Log/ (default ~/.local/state/trellan/Log/).
// Each ends in '/'; the folders are not created here.

// True when the program folder takes the program's own files.
bool ProgramDirWritable();
// Where the transcoder's output default.wav goes.
QString ImportWorkFolder();
// Where the diagnostic log's files go.
QString LogFolder();
