; The Windows installer: the program under Program Files, a Start menu entry for everyone and
; an uninstaller that takes away exactly that. Built by scripts/package-windows:
;   makensis -DVERSION=<x.y.z> -DPROGRAM=<quarvel-tables.exe> -DOUTFILE=<setup.exe> installer.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION | PROGRAM | OUTFILE
  !error "VERSION, PROGRAM and OUTFILE must be given with -D"
!endif

!define NAME "Quarvel Tables"
!define PUBLISHER "Quarvel Tables maintainers"
!define EXE "quarvel-tables.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
; The mutex every running copy of the program holds open (app/win32/running_mark.h).
!define RUNNING_MARK "Global\Quarvel Tables"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"
!include "WinVer.nsh"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${NAME}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${NAME} ${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "2026 ${PUBLISHER}"

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The installer and the uninstaller speak the system's language where they know it, English
; elsewhere (the first one is what is left).
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "PortugueseBR"
!insertmacro MUI_LANGUAGE "Portuguese"

LangString DESCRIPTION ${LANG_ENGLISH} "Optimizes every table of the vendra database"
LangString DESCRIPTION ${LANG_PORTUGUESEBR} "Otimiza todas as tabelas do banco de dados vendra"
LangString DESCRIPTION ${LANG_PORTUGUESE} "Otimiza todas as tabelas da base de dados vendra"
LangString NEEDS_64_BIT ${LANG_ENGLISH} "${NAME} needs a 64-bit Windows."
LangString NEEDS_64_BIT ${LANG_PORTUGUESEBR} "${NAME} precisa de um Windows de 64 bits."
LangString NEEDS_64_BIT ${LANG_PORTUGUESE} "${NAME} precisa de um Windows de 64 bits."
LangString NEEDS_1903 ${LANG_ENGLISH} "${NAME} needs Windows 10 version 1903 or later."
LangString NEEDS_1903 ${LANG_PORTUGUESEBR} "${NAME} precisa do Windows 10 versão 1903 ou posterior."
LangString NEEDS_1903 ${LANG_PORTUGUESE} "${NAME} precisa do Windows 10 versão 1903 ou posterior."
LangString PROGRAM_RUNNING ${LANG_ENGLISH} \
  "${NAME} is running. Close every window of it and choose Retry, or Cancel to leave it as it is."
LangString PROGRAM_RUNNING ${LANG_PORTUGUESEBR} \
  "O ${NAME} está aberto. Feche todas as janelas dele e escolha Repetir, ou Cancelar para deixá-lo como está."
LangString PROGRAM_RUNNING ${LANG_PORTUGUESE} \
  "O ${NAME} está aberto. Feche todas as janelas dele e escolha Repetir, ou Cancelar para o deixar como está."

; Returns once no copy of the program runs, in any user's session; otherwise asks to close it,
; and leaves (exit code 2) when the user cancels, or at once when silent. A copy holds the
; mutex open; one of another user may keep it closed to us (access denied), which tells as
; much.
!macro CHECK_NOT_RUNNING un
Function ${un}checkNotRunning
  retry:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MARK}") p .r0 ?e'
    Pop $1
    ${If} $0 != 0
      System::Call 'kernel32::CloseHandle(p r0)'
    ${ElseIf} $1 != 5
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(PROGRAM_RUNNING)" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
FunctionEnd
!macroend
!insertmacro CHECK_NOT_RUNNING ""
!insertmacro CHECK_NOT_RUNNING "un."

Function .onInit
  ; The program is 64-bit only, and so are the folder and the registry view it is listed in.
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "$(NEEDS_64_BIT)" /SD IDOK
    Abort
  ${EndIf}
  ; Before 1903 (build 18362) Windows takes no UTF-8 code page from the program's manifest, and
  ; the client library could not open a key or certificate file of a name outside ASCII.
  ${IfNot} ${AtLeastBuild} 18362
    MessageBox MB_OK|MB_ICONSTOP "$(NEEDS_1903)" /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  Call checkNotRunning
FunctionEnd

Section "Install"
  ; Again: a copy may have been started while the pages were shown.
  Call checkNotRunning
  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The working folder stays the installation's own.
  CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 \
    SW_SHOWNORMAL "" "$(DESCRIPTION)"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${EXE}$\",0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  Call un.checkNotRunning
FunctionEnd

; Only what the installer put there goes; a user's own option file under %APPDATA% stays, and
; so does the folder if anything else was put in it.
Section "Uninstall"
  Call un.checkNotRunning
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
