// Writes one small valid file per reader into <folder>/<reader>/, the starting corpus of
// the fuzz targets.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "filetypes/dzx.h"
#include "filetypes/events.h"
#include "filetypes/msbp.h"
#include "filetypes/msbt.h"
#include "filetypes/wiiurpx.h"
#include "filetypes/yaz0.h"
#include "support/builders.h"
#include "support/format_builders.h"

namespace fs = std::filesystem;

namespace {
// The folder is named after the reader and the file is "seed", so a second call for the same
// reader replaces its seed. Binary mode keeps newline bytes unchanged on Windows.
void put(const fs::path& dir, const std::string& reader, const std::string& bytes) {
  fs::create_directories(dir / reader);
  std::ofstream(dir / reader / "seed", std::ios::binary) << bytes;
}
}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the corpus folder, is accepted; otherwise the exit code is 2.
  if (argc != 2) return 2;
  const fs::path dir = argv[1];
  const std::string sarc = fixtures::sarc({{"a.bin", "abc"}, {"b.txt", "hello"}});
  put(dir, "sarc", sarc);
  // The archive doubles as the plain input, so the yaz0 seed decodes to a real file.
  std::stringstream plain(sarc), yaz;
  (void)yaz0Encode(plain, yaz);
  put(dir, "yaz0", yaz.str());
  // The 300 equal bytes give the flagged section something to compress. The checksum section has
  // 16 bytes, four for each of the four sections.
  std::vector<fixtures::Section> secs = {{0, 0, 0, 0, "", 0},
                                         {1, SHF_RPL_ZLIB, 0x02000000, 32, std::string(300, 'x'), 0},
                                         {SHT_RPL_CRCS, 0, 0, 4, std::string(16, '\0'), 0},
                                         {8, 0, 0x10000000, 0, "", 0x40}};
  const std::string image = fixtures::elf(secs);
  put(dir, "elf", image);
  // The rpx seed is the compressed form of the same image that the elf seed stores.
  std::stringstream imageIn(image), rpx;
  (void)compressRPX(imageIn, rpx);
  put(dir, "rpx", rpx.str());
  put(dir, "msbt", fixtures::msbt({{"00001", 1, u"Hi\0"}, {"abc", 2, u"x"}}));
  FileTypes::MSBPFile msbp;
  msbp.initEmpty();
  std::stringstream msbpOut;
  (void)msbp.write(msbpOut);
  put(dir, "msbp", msbpOut.str());
  FileTypes::DZXFile dzx;
  dzx.addEntity("ACTR", 3)->data = std::string(32, 'a');
  dzx.addEntity("SCLS")->data = std::string(12, 's');
  auto* rtbl = dzx.addEntity("RTBL");
  rtbl->data = std::string(12, '\0') + "xy";
  // Byte 4 holds 2, which equals the number of bytes after the first 12.
  rtbl->data[4] = 2;
  std::stringstream dzxOut;
  (void)dzx.write(dzxOut);
  put(dir, "dzx", dzxOut.str());
  FileTypes::EventList events;
  events.initEmpty();
  // addActor and addAction take ids from this pool and initEmpty does not fill it. Without the
  // loop addActor would return an empty pointer, which is dereferenced below.
  for (int i = 0; i < 10240; ++i) events.unusedFlagIds.push_back(i);
  auto actor = events.addEvent("ev")->addActor(events, "act");
  // One property for each alternative of the value: floats, string, integers and vectors.
  actor->addAction(events, "do", {{"f", std::vector<float>{1.0f}}, {"s", std::string("str")},
                                   {"i", std::vector<int32_t>{3}}, {"v", std::vector<vec3>{{1, 2, 3}}}});
  std::stringstream evOut;
  (void)events.write(evOut);
  put(dir, "events", evOut.str());
  // A count of 1, then one record of 38 bytes.
  std::string charts;
  fixtures::be32(charts, 1);
  charts += std::string(38, '\x01');
  put(dir, "charts", charts);
  // The count, 24 zero bytes, the offset and the size take 4 + 24 + 4 + 4 = 36 bytes, so offset 36
  // points just past them at the two bytes "xy".
  std::string bdt;
  fixtures::be32(bdt, 1);
  bdt += std::string(24, '\0');
  fixtures::be32(bdt, 36);
  fixtures::be32(bdt, 2);
  put(dir, "bdt", bdt + "xy");
  fixtures::DDSHeader dds;
  dds.caps = 0x401008;
  dds.mipCount = 3;
  dds.width = dds.height = 8;
  put(dir, "dds", fixtures::dds(dds, std::string(48, '\x42')));
  put(dir, "bflim", fixtures::flim(std::string(0x200, '\x11'), {}));
  fixtures::TextureSpec tex;
  tex.image = std::string(0x100, '\x21');
  tex.mips = std::string(0x40, '\x22');
  put(dir, "bfres", fixtures::bfres({{"a.dzr", "abcdefgh"}, {"b.dzr", "xy"}}, {tex}));
  fixtures::jpc::Particle particle;
  particle.fld = 1;
  particle.kfa = 1;
  particle.esp = true;
  // Index 0 refers to "t", the single name in the container's list; an index beyond the list would
  // make the load fail.
  particle.textures = {0};
  particle.bspBytes = "abc";
  particle.table1 = 1;
  put(dir, "jpc", fixtures::jpc::container({particle}, {"t"}));
  namespace fl = fixtures::flyt;
  // The children cover a picture, a text, a window and a part with a picture of its own, and the
  // group names the pane "p", so the references resolve.
  put(dir, "bflyt",
      fl::layout(fl::lyt1("l") + fl::nameList("txl1", {"a"}) + fl::pan1("root") +
                     fl::children({fl::pic1("p", 1), fl::txt1("t", u"Hi", "id", true), fl::wnd1("w", 1),
                                   fl::prt1("prt", fl::pic1("in", 0), "x")}) +
                     fl::grp1("g", {"p"}) + fl::usd1Text("u", "v"),
                 0));
  return 0;
}
