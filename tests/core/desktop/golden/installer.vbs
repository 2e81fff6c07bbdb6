' Quorvex update: wait for the old program, keep its files, copy the new ones in, start it again.
Option Explicit
Dim sh, fs, wmi, sys, waited, code, ok, p
Set sh = CreateObject("WScript.Shell")
Set fs = CreateObject("Scripting.FileSystemObject")
sys = sh.ExpandEnvironmentStrings("%SystemRoot%") & "\System32\"
Set wmi = GetObject("winmgmts:\\.\root\cimv2")

Function Robocopy(source, target, extra)
  Robocopy = sh.Run("""" & sys & "robocopy.exe"" """ & source & """ """ & target & """ /e /is /it /R:3 /W:2 /njh /njs /ndl /nc /ns /np" & extra, 0, True)
End Function

' The program as started from the install folder.
Function Installed()
  Set Installed = wmi.ExecQuery("SELECT ProcessId FROM Win32_Process WHERE Name='quorvex_app.exe' AND ExecutablePath='C:\\Program Files\\O\'Brien\\Quorvex\\quorvex_app.exe'")
End Function

Sub StartProgram()
  sh.Run """C:\Program Files\O'Brien\Quorvex\quorvex_app.exe""", 1, False
End Sub

Function NewProgramRuns()
  Dim i
  NewProgramRuns = False
  For i = 1 To 75
    If Installed().Count > 0 Then
      WScript.Sleep 3000
      NewProgramRuns = Installed().Count > 0
      Exit Function
    End If
    WScript.Sleep 400
  Next
End Function

waited = 0
Do
  If wmi.ExecQuery("SELECT ProcessId FROM Win32_Process WHERE ProcessId=4321 AND Name='quorvex_app.exe'").Count = 0 Or waited >= 150 Then Exit Do
  WScript.Sleep 400
  waited = waited + 1
Loop
WScript.Sleep 300
' A failed query must not stop the update.
On Error Resume Next
For Each p In wmi.ExecQuery("SELECT ProcessId FROM Win32_Process WHERE Name='QtWebEngineProcess.exe' AND ExecutablePath='C:\\Program Files\\O\'Brien\\Quorvex\\QtWebEngineProcess.exe'")
  sh.Run """" & sys & "taskkill.exe"" /f /pid " & p.ProcessId, 0, True
Next
On Error GoTo 0
WScript.Sleep 300
If Robocopy("C:\Program Files\O'Brien\Quorvex", "C:\Program Files\O'Brien\Quorvex\qxupdate-ab\backup", " /xd ""C:\Program Files\O'Brien\Quorvex\qxupdate-ab""") >= 8 Then
  ' Nothing was touched: the old program goes on.
  StartProgram
  On Error Resume Next
  fs.DeleteFolder "C:\Program Files\O'Brien\Quorvex\qxupdate-ab", True
  WScript.Quit 1
End If
code = Robocopy("C:\Program Files\O'Brien\Quorvex\qxupdate-ab\qxupdate", "C:\Program Files\O'Brien\Quorvex", "")
If code >= 8 Then
  WScript.Sleep 2000
  code = Robocopy("C:\Program Files\O'Brien\Quorvex\qxupdate-ab\qxupdate", "C:\Program Files\O'Brien\Quorvex", "")
End If
ok = False
If code < 8 Then
  StartProgram
  ok = NewProgramRuns()
End If
If Not ok Then
  For Each p In Installed()
    sh.Run """" & sys & "taskkill.exe"" /f /pid " & p.ProcessId, 0, True
  Next
  code = Robocopy("C:\Program Files\O'Brien\Quorvex\qxupdate-ab\backup", "C:\Program Files\O'Brien\Quorvex", "")
  StartProgram
  If code >= 8 Then WScript.Quit 1
End If
On Error Resume Next
fs.DeleteFolder "C:\Program Files\O'Brien\Quorvex\qxupdate-ab", True
