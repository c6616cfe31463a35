@echo off
setlocal EnableExtensions EnableDelayedExpansion
set "SRC=@ROOT@/data/updates/stage/0.3.9/Vantrel.exe"
set "DST=@ROOT@/install/Vantrel.exe"
set "APP=@ROOT@/install/Vantrel.exe"
set "INSTALLDIR=@ROOT@/install"
set "STAGE=@ROOT@/data/updates/stage/0.3.9"
set "EXEDIR=@ROOT@/data/updates/stage/0.3.9"
set "DATASRC=@ROOT@/data/updates/stage/0.3.9/data_folder"
set "USERDATA=@ROOT@/data"
set "LOG=@ROOT@/data/updates/apply_update_0.3.9.log"
set "FAIL=@ROOT@/data/updates/last_update_failed.txt"
set "VER=0.3.9"
set "VERDIR=@ROOT@/data"
set "VERFILE=@ROOT@/data/installed_version.txt"
set "EXEBACKUP=@ROOT@/install/Vantrel.exe.vantrel-old"
set "INTERNALBACKUP=@ROOT@/install/_internal.vantrel-old"
set "HASEXEBACKUP=0"
set "EXEWRITTEN=0"
set "INTERNALSWAPPED=0"
set "HADOLDINTERNAL=0"
set "INCREMENTAL=0"
set "TRIES=0"
> "!LOG!" echo [apply_update] starting
> "!FAIL!" echo !LOG!
>> "!LOG!" echo [apply_update] src=!SRC!
>> "!LOG!" echo [apply_update] dst=!DST!
>> "!LOG!" echo [apply_update] waiting for app to exit...
if not exist "!VERDIR!\" mkdir "!VERDIR!" >> "!LOG!" 2>&1
if exist "!EXEBACKUP!" del /f /q "!EXEBACKUP!" >> "!LOG!" 2>&1
copy /y "!DST!" "!EXEBACKUP!" >> "!LOG!" 2>&1 && set "HASEXEBACKUP=1"

:wait_copy
copy /y "!SRC!" "!DST!" >> "!LOG!" 2>&1 && goto copied
set /a TRIES+=1
if !TRIES! geq 120 goto fail
rem ping pauses also without a console, where timeout refuses to run
ping -n 2 127.0.0.1 > nul 2>&1
goto wait_copy

:copied
set "EXEWRITTEN=1"
>> "!LOG!" echo [apply_update] overwritten ok
if "!EXEDIR!"=="" goto after_exedir
if "!INCREMENTAL!"=="1" goto copy_exedir
if not exist "!EXEDIR!\_internal\" goto copy_exedir
if exist "!INTERNALBACKUP!\" rmdir /s /q "!INTERNALBACKUP!" >> "!LOG!" 2>&1
if exist "!INTERNALBACKUP!\" goto fail
if not exist "!INSTALLDIR!\_internal\" goto internal_moved
move "!INSTALLDIR!\_internal" "!INTERNALBACKUP!" >> "!LOG!" 2>&1 || goto fail
set "HADOLDINTERNAL=1"
:internal_moved
set "INTERNALSWAPPED=1"
:copy_exedir
>> "!LOG!" echo [apply_update] copying EXEDIR=!EXEDIR! to install dir
set "COPYFROM=!EXEDIR!"
set "COPYTO=!INSTALLDIR!"
call :copy_tree || goto fail
if "!INTERNALSWAPPED!"=="1" if not exist "!INSTALLDIR!\_internal\" goto fail
:after_exedir
if "!DATASRC!"=="" goto after_datasrc
>> "!LOG!" echo [apply_update] copying DATASRC=!DATASRC! to USERDATA=!USERDATA!
if not exist "!USERDATA!\" mkdir "!USERDATA!" >> "!LOG!" 2>&1
set "COPYFROM=!DATASRC!"
set "COPYTO=!USERDATA!"
call :copy_tree || goto fail
:after_datasrc
(> "!VERFILE!" echo !VER!) || goto version_failed
>> "!LOG!" echo [apply_update] wrote version !VER!
goto version_done
:version_failed
>> "!LOG!" echo [apply_update] failed to write version marker
:version_done
del /f /q "!FAIL!" > nul 2>&1
if exist "!INTERNALBACKUP!\" rmdir /s /q "!INTERNALBACKUP!" >> "!LOG!" 2>&1
if exist "!EXEBACKUP!" del /f /q "!EXEBACKUP!" >> "!LOG!" 2>&1
if exist "!STAGE!\" rmdir /s /q "!STAGE!" >> "!LOG!" 2>&1
start "" "!APP!"
(goto) 2> nul & del /f /q "%~f0"

:fail
>> "!LOG!" echo [apply_update] failed to overwrite target exe (permissions?)
if not "!INTERNALSWAPPED!"=="1" goto fail_exe
if exist "!INSTALLDIR!\_internal\" rmdir /s /q "!INSTALLDIR!\_internal" >> "!LOG!" 2>&1
if exist "!INSTALLDIR!\_internal\" goto fail_exe
if not "!HADOLDINTERNAL!"=="1" goto fail_exe
if not exist "!INTERNALBACKUP!\" goto fail_exe
move "!INTERNALBACKUP!" "!INSTALLDIR!\_internal" >> "!LOG!" 2>&1
:fail_exe
if not "!EXEWRITTEN!"=="1" goto fail_cleanup
if not "!HASEXEBACKUP!"=="1" goto fail_cleanup
if exist "!EXEBACKUP!" copy /y "!EXEBACKUP!" "!DST!" >> "!LOG!" 2>&1
:fail_cleanup
if exist "!EXEBACKUP!" del /f /q "!EXEBACKUP!" >> "!LOG!" 2>&1
>> "!LOG!" echo [apply_update] restarting original app
start "" "!APP!"
>> "!LOG!" echo [apply_update] leaving stage and script for debugging
exit /b 0

rem Copies the tree COPYFROM over COPYTO; exit code 1 on failure.
:copy_tree
where robocopy > nul 2>&1 || goto copy_tree_xcopy
robocopy "!COPYFROM!" "!COPYTO!" /E /COPY:DAT /R:3 /W:1 /NP /NFL /NDL /NJH /NJS >> "!LOG!" 2>&1
if errorlevel 8 exit /b 1
exit /b 0
:copy_tree_xcopy
xcopy "!COPYFROM!\*" "!COPYTO!\" /E /I /Y /H >> "!LOG!" 2>&1
if errorlevel 1 exit /b 1
exit /b 0
