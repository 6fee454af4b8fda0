#pragma once

// Identifiers shared by the code and quarvel-tables.rc.
#define IDC_BUTTON1 1
#define IDC_GAUGE1 2
#define IDI_APPICON 100
