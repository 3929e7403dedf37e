// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Dialog template, controls and menu commands of the main window.
constexpr int IDD_KELMO_DIALOG = 102;

constexpr int IDC_LIST_BANKS = 1000;
constexpr int IDC_BTN_IMPORT = 1001;
constexpr int IDC_BTN_EXPORT = 1002;
constexpr int IDC_PLAYER = 1003;
constexpr int IDC_BTN_UPDATE = 1005;
constexpr int IDC_PROGRESS_UPDATE = 1006;
constexpr int IDC_MAKER_LOGO = 1010;
constexpr int IDC_LOGO_PLACE = 1011;
constexpr int IDC_BTN_PLAY = 1013;
constexpr int IDC_BTN_STOP = 1014;
constexpr int IDC_SLIDER_VOLUME = 1015;
constexpr int IDC_SLIDER_POSITION = 1016;
constexpr int IDC_TIME_TEXT = 1017;
constexpr int IDC_BTN_MUTE = 1018;
constexpr int IDC_STATUS_TEXT = 1026;

// Columns of the bank list.
constexpr int kBankColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kDurationColumn = 2;

constexpr int ID_LOOP_RENAME = 32771;
constexpr int ID_LOOP_DELETE = 32773;
constexpr int ID_BACKUP_ALL = 32774;
constexpr int ID_RESTORE_BACKUP = 32775;

// Result of a handled custom message that answers "handled".
constexpr int kMessageHandled = 1;
