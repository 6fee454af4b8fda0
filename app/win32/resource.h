#pragma once

// Identifiers shared by the code and quarvel-tables.rc. The children's are clear of IDOK (1)
// and IDCANCEL (2): the dialog keys send those to the window as if from a button.
#define IDC_BUTTON1 100
#define IDC_GAUGE1 101
#define IDI_APPICON 100
