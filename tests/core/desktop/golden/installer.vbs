' Quorvex update: wait for the old program, copy the new files in, start it again.
Option Explicit
Dim sh, fs, wmi, rows, waited, sys, copy, code
Set sh = CreateObject("WScript.Shell")
Set fs = CreateObject("Scripting.FileSystemObject")
sys = sh.ExpandEnvironmentStrings("%SystemRoot%") & "\System32\"
Set wmi = GetObject("winmgmts:\\.\root\cimv2")
waited = 0
Do
  Set rows = wmi.ExecQuery("SELECT ProcessId FROM Win32_Process WHERE ProcessId=4321 AND Name='quorvex_app.exe'")
  If rows.Count = 0 Or waited >= 150 Then Exit Do
  WScript.Sleep 400
  waited = waited + 1
Loop
WScript.Sleep 300
sh.Run """" & sys & "taskkill.exe"" /f /im msedgewebview2.exe", 0, True
WScript.Sleep 300
copy = """" & sys & "robocopy.exe"" ""C:\Users\Jo""s\AppData\Local\Temp\qxupdate-ab\qxupdate"" ""C:\Program Files\O'Brien\Quorvex"" /e /is /it /R:3 /W:2 /njh /njs /ndl /nc /ns /np"
code = sh.Run(copy, 0, True)
If code >= 8 Then
  WScript.Sleep 2000
  code = sh.Run(copy, 0, True)
End If
sh.Run """C:\Program Files\O'Brien\Quorvex\quorvex_app.exe""", 1, False
If code < 8 Then
  On Error Resume Next
  fs.DeleteFolder "C:\Users\Jo""s\AppData\Local\Temp\qxupdate-ab\qxupdate", True
  fs.DeleteFile "C:\Users\Jo""s\AppData\Local\Temp\qxupdate-ab\qxupdate.zip", True
  fs.DeleteFile WScript.ScriptFullName, True
  fs.DeleteFolder fs.GetParentFolderName(WScript.ScriptFullName), True
End If
