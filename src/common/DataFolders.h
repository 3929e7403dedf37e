// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// Folders for the files the program writes itself: the import's working file
// and the diagnostic log. Beside the program when its folder is a build's
// bundle: <program>/bin/bak/ and <program>/Log/. An installed program (any
// other folder) always uses the user's own folders, whoever runs it, root
// included: $XDG_CACHE_HOME/trellan/ (default ~/.cache/trellan/) and
// $XDG_STATE_HOME/trellan/Log/ (default ~/.local/state/trellan/Log/).
// Each ends in '/'; the folders are not created here.

// The file the build lays into its bundle, and that no install ships: its
// presence makes the program folder a bundle.
inline constexpr char kBundleMarkerFile[] = ".trellan-bundle";

// Makes sure $HOME names the user's home folder before any folder or setting
// is derived from it: when it is unset, empty or not absolute, it is set from
// the password database's entry of the real user (as the XDG defaults and
// QSettings then expect), so that nothing lands in "/.config" or "/.cache".
// False when no home folder can be found; the caller then refuses to run.
bool EnsureHomeFolder();
// What a front end says when EnsureHomeFolder fails.
QString NoHomeFolderText();

// True when the program folder is a build's bundle.
bool ProgramDirIsBundle();
// Where the transcoder's output default.wav goes.
QString ImportWorkFolder();
// Where the diagnostic log's files go.
QString LogFolder();

// Where the waveform summaries of loops are kept, in the user's cache folder
// whatever the program folder: $XDG_CACHE_HOME/trellan/waveforms/ (default
// ~/.cache/trellan/waveforms/).
QString WaveformCacheFolder();

// Where backups of the pedal go unless the user chose another folder:
// $XDG_DATA_HOME/trellan/backups/ (default ~/.local/share/trellan/backups/).
QString DefaultBackupFolder();
