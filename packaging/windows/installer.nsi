; The Windows installer: the program under Program Files, a Start menu entry for everyone and
; an uninstaller that takes away exactly that; on the way, the database's password kept in the
; installing user's Credential Manager if given. Built by scripts/package-windows:
;   makensis -DVERSION=<x.y.z> -DPROGRAM=<quarvel-tables.exe> -DICON=<quarvel-tables.ico>
;            -DHEADER=<installer-header.bmp> -DSIDE=<installer-side.bmp> -DOUTFILE=<setup.exe>
;            installer.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION | PROGRAM | OUTFILE
  !error "VERSION, PROGRAM and OUTFILE must be given with -D"
!endif
!ifndef ICON | HEADER | SIDE
  !error "ICON, HEADER and SIDE (the program's pictures) must be given with -D"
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
!include "LogicLib.nsh"
!include "nsDialogs.nsh"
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

; The program's own face: its icon on the window and in the header, its name and version
; where NSIS would print its own.
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${HEADER}"
!define MUI_HEADERIMAGE_UNBITMAP "${HEADER}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE}"
BrandingText "${NAME} ${VERSION}"

!insertmacro MUI_PAGE_DIRECTORY
Page custom StoredPasswordPage StoredPasswordPageLeave
!insertmacro MUI_PAGE_INSTFILES
; MUI's own "Run Quarvel Tables", in each language.
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_FINISH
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

; The password page's words.
LangString PASSWORD_TITLE ${LANG_ENGLISH} "Database password"
LangString PASSWORD_TITLE ${LANG_PORTUGUESEBR} "Senha do banco de dados"
LangString PASSWORD_TITLE ${LANG_PORTUGUESE} "Palavra-passe da base de dados"
LangString PASSWORD_SUBTITLE ${LANG_ENGLISH} "Windows can keep the root password for you."
LangString PASSWORD_SUBTITLE ${LANG_PORTUGUESEBR} "O Windows pode guardar a senha do root para você."
LangString PASSWORD_SUBTITLE ${LANG_PORTUGUESE} "O Windows pode guardar a palavra-passe do root por si."
LangString PASSWORD_TEXT ${LANG_ENGLISH} "${NAME} logs in to the database on this computer as root. Type root's password here and Windows keeps it in your Credential Manager (as $\"${NAME}$\"): the program then logs in without a password file.$\r$\n$\r$\nLeave it empty to store nothing."
LangString PASSWORD_TEXT ${LANG_PORTUGUESEBR} "O ${NAME} entra no banco de dados deste computador como root. Digite aqui a senha do root e o Windows a guarda no seu Gerenciador de Credenciais (como $\"${NAME}$\"): o programa passa a entrar sem arquivo de senha.$\r$\n$\r$\nDeixe em branco para não guardar nada."
LangString PASSWORD_TEXT ${LANG_PORTUGUESE} "O ${NAME} entra na base de dados deste computador como root. Escreva aqui a palavra-passe do root e o Windows guarda-a no seu Gestor de Credenciais (como $\"${NAME}$\"): o programa passa a entrar sem ficheiro de palavra-passe.$\r$\n$\r$\nDeixe em branco para não guardar nada."
LangString PASSWORD_LABEL ${LANG_ENGLISH} "root's password:"
LangString PASSWORD_LABEL ${LANG_PORTUGUESEBR} "Senha do root:"
LangString PASSWORD_LABEL ${LANG_PORTUGUESE} "Palavra-passe do root:"
LangString PASSWORD_NOT_KEPT ${LANG_ENGLISH} "Windows could not keep the password (error $0). Leave the field empty to go on without it."
LangString PASSWORD_NOT_KEPT ${LANG_PORTUGUESEBR} "O Windows não conseguiu guardar a senha (erro $0). Deixe o campo em branco para continuar sem ela."
LangString PASSWORD_NOT_KEPT ${LANG_PORTUGUESE} "O Windows não conseguiu guardar a palavra-passe (erro $0). Deixe o campo em branco para continuar sem ela."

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

; The page that offers to keep root's password as the generic credential "Quarvel Tables",
; user name root, which the program reads when no option file gives a password. A silent
; install shows no page, and so stores nothing.
Var StoredPasswordField
Var InstallerUserSid

Function StoredPasswordPage
  ; Elevated with another account's name and password (a standard user's install), the
  ; installer runs as that account, and a credential written here would be the
  ; administrator's, not the desktop user's: no page then.
  Call UserSid
  StrCpy $InstallerUserSid $0
  Call ShellUserSid
  ${If} $0 != ""
  ${AndIf} $0 != $InstallerUserSid
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "$(PASSWORD_TITLE)" "$(PASSWORD_SUBTITLE)"
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 60u "$(PASSWORD_TEXT)"
  Pop $0
  ${NSD_CreateLabel} 0 70u 100% 10u "$(PASSWORD_LABEL)"
  Pop $0
  ${NSD_CreatePassword} 0 82u 60% 12u ""
  Pop $StoredPasswordField
  ${NSD_SetFocus} $StoredPasswordField
  nsDialogs::Show
FunctionEnd

Function StoredPasswordPageLeave
  ${NSD_GetText} $StoredPasswordField $1
  ${If} $1 != ""
    Call StoreRootPassword
    ; Gone from the installer's own variables once stored.
    StrCpy $1 ""
    ${If} $0 != 0
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(PASSWORD_NOT_KEPT)"
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

; $0: the string SID of the user whose token `$1` (a process handle) carries; empty when it
; cannot be told.
Function TokenUserSid
  StrCpy $0 ""
  System::Call 'advapi32::OpenProcessToken(p r1, i 0x8, *p .r3) i .r4'
  ${If} $4 != 0
    System::Alloc 256
    Pop $5
    System::Call 'advapi32::GetTokenInformation(p r3, i 1, p r5, i 256, *i .r6) i .r4'
    ${If} $4 != 0
      ; TOKEN_USER starts with the SID's address.
      System::Call '*$5(p .r6)'
      System::Call 'advapi32::ConvertSidToStringSidW(p r6, *p .r7) i .r4'
      ${If} $4 != 0
        System::Call 'kernel32::lstrcpynW(w .r0, p r7, i ${NSIS_MAX_STRLEN})'
        System::Call 'kernel32::LocalFree(p r7)'
      ${EndIf}
    ${EndIf}
    System::Free $5
    System::Call 'kernel32::CloseHandle(p r3)'
  ${EndIf}
FunctionEnd

; $0: the installer's own user.
Function UserSid
  System::Call 'kernel32::GetCurrentProcess() p .r1'
  Call TokenUserSid
FunctionEnd

; $0: the user of the desktop's shell, whose vault the program reads; empty when there is no
; shell (its desktop window, else its taskbar) or its process cannot be asked.
Function ShellUserSid
  StrCpy $0 ""
  System::Call 'user32::GetShellWindow() p .r1'
  ${If} $1 P= 0
    System::Call 'user32::FindWindowW(w "Shell_TrayWnd", p 0) p .r1'
  ${EndIf}
  ${If} $1 P<> 0
    System::Call 'user32::GetWindowThreadProcessId(p r1, *i .r2)'
    ; PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r2) p .r1'
    ${If} $1 P<> 0
      Call TokenUserSid
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
  ${EndIf}
FunctionEnd

; Keeps $1 as the credential, with CredWriteW in the installer's own process: it runs as the
; user who installs (elevated, the same user's vault), and so the credential is that user's.
; $0: 0 when kept, else the system's error code. The blob is the password in UTF-16 without
; its terminator, as Control Panel and cmdkey store it; our copy is zeroed before it is freed.
Function StoreRootPassword
  StrLen $2 $1
  IntOp $2 $2 * 2
  ; The strings in buffers of our own: the blob's is zeroed before it goes.
  IntOp $8 $2 + 2
  System::Alloc $8
  Pop $3
  System::Call 'kernel32::lstrcpyW(p r3, w r1)'
  System::Alloc 64
  Pop $4
  System::Call 'kernel32::lstrcpyW(p r4, w "${NAME}")'
  System::Alloc 16
  Pop $5
  System::Call 'kernel32::lstrcpyW(p r5, w "root")'
  ; CREDENTIALW on 64 bits: Flags, Type (CRED_TYPE_GENERIC), TargetName, Comment,
  ; LastWritten, CredentialBlobSize, 4 bytes of padding, CredentialBlob, Persist
  ; (CRED_PERSIST_LOCAL_MACHINE: this computer, not the roaming profile), AttributeCount,
  ; Attributes, TargetAlias, UserName.
  System::Call '*(i 0, i 1, p r4, p 0, l 0, i r2, i 0, p r3, i 2, i 0, p 0, p 0, p r5) p .r6'
  System::Call 'advapi32::CredWriteW(p r6, i 0) i .r7 ?e'
  Pop $0
  ${If} $7 != 0
    StrCpy $0 0
  ${EndIf}
  System::Call 'kernel32::RtlZeroMemory(p r3, p r8)'
  System::Free $6
  System::Free $5
  System::Free $4
  System::Free $3
FunctionEnd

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
