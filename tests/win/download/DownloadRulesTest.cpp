// The download rules on Windows paths: a task's files by name without case,
// the same file whatever its separators and letter case, a file inside the
// download folder however the folder was written, and the environment block
// the tools start with.
#include "app/core/download/VideoFiles.h"
#include "platform/win/process/EnvironmentBlock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace vf = qx::videofiles;

namespace {

std::string native(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

bool touch(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

}  // namespace

TEST(DownloadRulesOnWindows, ATasksFilesAreItsNameInAnyCase) {
    EXPECT_TRUE(vf::isResult("TRAILER.MP4", "Trailer"));
    EXPECT_TRUE(vf::isPiece("trailer.F137.mp4.PART", "Trailer"));
    EXPECT_FALSE(vf::belongsTo("Trailer 2.mp4", "Trailer"));
    EXPECT_FALSE(vf::belongsTo("trailer 2.f137.mp4", "TRAILER"));
    EXPECT_TRUE(vf::namesOverlap("Clip", "CLIP"));
}

TEST(DownloadRulesOnWindows, OneFileWhateverItsSeparatorsAndCase) {
    EXPECT_TRUE(vf::samePath("C:\\Users\\jo\\Downloads\\Clip.mp4", "c:/users/JO/downloads/clip.MP4"));
    EXPECT_TRUE(vf::samePath("C:\\Users\\jo\\Downloads\\..\\Downloads\\Clip.mp4", "C:/Users/jo/Downloads/Clip.mp4"));
    EXPECT_FALSE(vf::samePath("C:\\Users\\jo\\Downloads\\Clip.mp4", "C:\\Users\\jo\\Downloads\\Clip 2.mp4"));
    EXPECT_FALSE(vf::samePath("D:\\Downloads\\Clip.mp4", "C:\\Downloads\\Clip.mp4"));
}

TEST(DownloadRulesOnWindows, AFileInTheFolderHoweverTheFolderIsWritten) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("Downloads/inner")));
    ASSERT_TRUE(touch(tmp.filePath("Downloads/Clip.mp4")));
    ASSERT_TRUE(touch(tmp.filePath("Downloads/inner/Deep.mp4")));
    ASSERT_TRUE(touch(tmp.filePath("Other.mp4")));
    const std::string folder = native(tmp.filePath("Downloads"));
    EXPECT_TRUE(vf::fileInFolder(native(tmp.filePath("Downloads/Clip.mp4")), folder));
    EXPECT_TRUE(vf::fileInFolder(native(tmp.filePath("downloads/CLIP.mp4")), native(tmp.filePath("DOWNLOADS"))));
    EXPECT_TRUE(vf::fileInFolder(tmp.filePath("Downloads/Clip.mp4").toStdString(), folder));
    EXPECT_FALSE(vf::fileInFolder(native(tmp.filePath("Downloads/inner/Deep.mp4")), folder));
    EXPECT_FALSE(vf::fileInFolder(native(tmp.filePath("Downloads/../Other.mp4")), folder));
    EXPECT_FALSE(vf::fileInFolder(native(tmp.filePath("Downloads/Missing.mp4")), folder));
}

TEST(ToolEnvironment, SetVariablesReplaceTheirsWithoutCaseAndTheBlockStaysSorted) {
    const wchar_t inherited[] = L"=C:=C:\\work\0Path=C:\\Windows\0temp=C:\\Users\\jo\\Temp\0Tmp=C:\\old\0\0";
    const std::wstring block = qx::win::environmentBlock(
        inherited, {{L"TEMP", L"D:\\task\\tmp"}, {L"TMP", L"D:\\task\\tmp"}, {L"TMPDIR", L"D:\\task\\tmp"}});
    const wchar_t want[] = L"=C:=C:\\work\0Path=C:\\Windows\0TEMP=D:\\task\\tmp\0TMP=D:\\task\\tmp\0TMPDIR=D:\\task\\tmp\0\0";
    EXPECT_EQ(block, std::wstring(want, sizeof want / sizeof want[0] - 1));
    EXPECT_EQ(qx::win::environmentBlock(nullptr, {}), std::wstring(L"\0\0", 2));
    EXPECT_EQ(qx::win::environmentBlock(nullptr, {{L"A", L"1"}}), std::wstring(L"A=1\0\0", 5));
}
