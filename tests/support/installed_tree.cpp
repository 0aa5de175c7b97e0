// The checks of an installed tree, with the desktop's own validators where they are installed.
#include "installed_tree.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/shared/completion.h"
#include "host/shared/options.h"
#include "run.h"

namespace {

// An icon: a PNG of `size` x `size` with an alpha channel, its corners transparent (the
// desktop shows through) and its middle opaque.
void ExpectIcon(const std::string& path, int size) {
  // Failures inside name the icon's path, since the same checks run for nine sizes.
  SCOPED_TRACE(path);
  std::string file = ReadFile(path);
  // ReadFile gives "" for a missing file, so a missing icon stops here, before file[25] is read.
  // ASSERT leaves only this function, and the other sizes are still checked.
  ASSERT_GT(file.size(), 26u);
  EXPECT_EQ(file.substr(1, 3), "PNG");
  // The 8-byte signature, the chunk's length and type (4 + 4), width and height (4 + 4) and the
  // bit depth (1) put the colour type at offset 25. It has to be read from the raw bytes: the
  // decoding below asks for RGBA and would give an alpha channel to a file that has none.
  EXPECT_EQ(file[25], 6) << "not RGBA";  // IHDR's colour type
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  ASSERT_EQ(image.width, static_cast<png_uint_32>(size));
  ASSERT_EQ(image.height, static_cast<png_uint_32>(size));
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  // Four bytes a pixel, alpha last: at size 16 the pixel (15, 15) is at (15 * 16 + 15) * 4 + 3 =
  // 1023, the last byte of 1024.
  auto alpha = [&](int x, int y) { return rgba[(static_cast<size_t>(y) * size + x) * 4 + 3]; };
  // The corner pixel lies outside the rounded square but for its soft edge at the smallest size.
  EXPECT_LT(alpha(0, 0), size < 32 ? 64 : 1);
  EXPECT_LT(alpha(size - 1, size - 1), size < 32 ? 64 : 1);
  EXPECT_EQ(alpha(size / 2, size / 2), 255);
  // The middle of the top edge is opaque too, so the shape must reach the picture's border with no
  // margin.
  EXPECT_EQ(alpha(size / 2, 0), 255);
}

}  // namespace

void ExpectInstalledTree(const std::string& prefix) {
  RunResult version = RunProgram(prefix + "/bin/velmora", {"--version"}, "");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string(kVersion) + "\n");

  const std::string entry_path = prefix + "/share/applications/velmora.desktop";
  std::string entry = ReadFile(entry_path);
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  // The line ends on both sides pin the whole line: neither "TryExec=velmora" nor "Exec=velmora
  // %f" would pass.
  EXPECT_NE(entry.find("\nExec=velmora\n"), std::string::npos);
  EXPECT_NE(entry.find("\nTerminal=false\n"), std::string::npos);
  EXPECT_NE(entry.find("\nIcon=velmora\n"), std::string::npos);
  if (HaveTool("desktop-file-validate")) {
    RunResult r = RunProgram("/usr/bin/env", {"desktop-file-validate", entry_path}, "");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // A warning printed with exit code 0 fails as well.
    EXPECT_EQ(r.out, "");
  }

  // The hicolor theme's sizes, the icon by the name the entry gives.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    std::string dim = std::to_string(size) + "x" + std::to_string(size);
    ExpectIcon(prefix + "/share/icons/hicolor/" + dim + "/apps/velmora.png", size);
  }

  const std::string metainfo = prefix + "/share/metainfo/org.velmora.Velmora.metainfo.xml";
  std::string info = ReadFile(metainfo);
  // The macros are string literals joined into the text at compile time, so the newest version and
  // date of the build must stand in the metainfo exactly so.
  EXPECT_NE(
      info.find("<release version=\"" VELMORA_VERSION "\" date=\"" VELMORA_RELEASE_DATE "\"/>"),
      std::string::npos);
  EXPECT_NE(info.find("<launchable type=\"desktop-id\">velmora.desktop</launchable>"),
            std::string::npos);
  if (HaveTool("appstreamcli")) {
    RunResult r =
        RunProgram("/usr/bin/env", {"appstreamcli", "validate", "--no-net", metainfo}, "");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  RunResult manual =
      RunProgram("/usr/bin/env", {"gzip", "-dc", prefix + "/share/man/man6/velmora.6.gz"}, "");
  EXPECT_EQ(manual.exit_code, 0) << manual.err;
  EXPECT_TRUE(manual.out.starts_with(".\\\" The manual page of velmora"))
      << manual.out.substr(0, 80);
  EXPECT_NE(manual.out.find("\n.TH VELMORA 6 "), std::string::npos);

  // Compared byte for byte with what the linked code generates, so an installed script that lags
  // behind it fails.
  EXPECT_EQ(ReadFile(prefix + "/share/bash-completion/completions/velmora"), BashCompletion());
  EXPECT_EQ(ReadFile(prefix + "/share/zsh/vendor-completions/_velmora"), ZshCompletion());
  EXPECT_NE(ReadFile(prefix + "/share/doc/velmora/copyright").find("\nLicense: Expat\n"),
            std::string::npos);
}

std::string MakeDebianPackage(const std::string& program, const std::string& dir,
                              std::string* log) {
  // The folder of the program is taken as the build folder: "/b/velmora" gives "/b", where cpack's
  // configuration is looked for.
  std::string build_dir = program.substr(0, program.rfind('/'));
  RunResult r = RunProgram(
      "/usr/bin/env",
      {"cpack", "-G", "DEB", "--config", build_dir + "/CPackConfig.cmake", "-B", dir}, "");
  *log = r.out + r.err;
  if (r.exit_code != 0) return "";
  // The first .deb met is returned, in no set order, so `dir` should hold no package beforehand.
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    if (file.path().extension() == ".deb") return file.path().string();
  }
  return "";
}
