/*
 * Tests the page that lists the devices behind the rig packs, from decoding a pack's picture to
 * laying out the table. Encoded pictures are made on the spot with command line tools, and the
 * tests that need them are skipped when the tools are missing. Packs are either written into
 * temporary product folders and scanned from there, or built in memory from a description text;
 * they are then merged into the shipped and added lists that the rows, headers and detail box come
 * from. Folders and packs have to be in place before the page is filled.
 */
#include "panel/about/DisclaimerPanel.h"
#include "panel/amp/PackPicture.h"
#include "panel/shell/Theme.h"
#include "support/ReviewShot.h"
#include "support/RigPackWriter.h"
#include "support/TempProductFolders.h"
#include "support/TempUserFolders.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

using selvaneamp::DisclaimerPanel;

namespace
{
// True only when the program started, ended within 60 seconds and returned 0. The checks run in
// that order, so the exit code is read from a process that has finished; stream flags of 0 mean
// its output is not collected.
bool run(const juce::StringArray& command)
{
    juce::ChildProcess child;
    return child.start(command, 0) && child.waitForProcessToFinish(60000) && child.getExitCode() == 0;
}

// Fixtures needs both tools, cwebp for the stills and img2webp for the animation, so ask this
// before building one.
bool haveWebpTools()
{
    return juce::File("/usr/bin/cwebp").existsAsFile() && juce::File("/usr/bin/img2webp").existsAsFile();
}

std::string bytesOf(const juce::File& file)
{
    // The string serves as a plain byte buffer; passing the size keeps the zero bytes that picture
    // files contain.
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

void writePng(const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends to a file that exists, so an old one has to go first or the new
    // picture would follow it.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

// A small picture of an amplifier's face with soft edges, so alpha and colour both vary.
juce::Image amplifierPicture(int w, int h, bool transparentEdges)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    const auto r = image.getBounds().toFloat();
    // Without this fill the ground outside the rounded body keeps alpha 0 and the body's smoothed
    // outline gets values in between; the alpha test counts on finding both.
    if (! transparentEdges)
        g.fillAll(juce::Colour(0xff202024));
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xff3a2c22), 0, 0, juce::Colour(0xff120c08), 0, r.getBottom(), false));
    g.fillRoundedRectangle(r.reduced(w * 0.06f), w * 0.05f);
    g.setColour(juce::Colour(0xffc8b27a));
    g.fillRect(r.reduced(w * 0.12f).withHeight(h * 0.22f));
    for (int i = 0; i < 6; ++i)
    {
        g.setColour(juce::Colour(0xff101010));
        g.fillEllipse(w * (0.16f + 0.12f * i), h * 0.2f, w * 0.08f, w * 0.08f);
    }
    // Half-transparent paint, but over the opaque body, so it changes colours and leaves alpha at
    // 255.
    g.setColour(juce::Colour(0x80404048));
    g.fillRect(r.reduced(w * 0.12f).withTrimmedTop(h * 0.4f));
    return image;
}

// Writes a set of pictures, some to be decoded and some to be refused, into a temporary folder
// that lives as long as the object. The order in the constructor matters: the PNGs come first as
// input for the tools, and the altered copies are made from the finished lossless still.
struct Fixtures
{
    juce::File folder;
    juce::File still, lossy, alpha, animated, tooWide, corrupt, png;

    Fixtures()
    {
        folder = selvaneamp::test::makeTempFolder("webp-fixtures-");
        const auto at = [this](const char* name) { return folder.getChildFile(name); };
        writePng(amplifierPicture(96, 64, false), at("still.png"));
        writePng(amplifierPicture(80, 60, true), at("alpha.png"));
        writePng(amplifierPicture(40, 30, false), at("frame1.png"));
        writePng(amplifierPicture(40, 30, true), at("frame2.png"));
        still = at("still.webp");
        lossy = at("lossy.webp");
        alpha = at("alpha.webp");
        animated = at("animated.webp");
        png = at("still.png");
        run({"/usr/bin/cwebp", "-quiet", "-lossless", at("still.png").getFullPathName(), "-o",
             still.getFullPathName()});
        run({"/usr/bin/cwebp", "-quiet", "-q", "80", at("still.png").getFullPathName(), "-o", lossy.getFullPathName()});
        // With -exact the encoder keeps the colours of fully transparent pixels, which it may
        // otherwise rewrite.
        run({"/usr/bin/cwebp", "-quiet", "-lossless", "-exact", at("alpha.png").getFullPathName(), "-o",
             alpha.getFullPathName()});
        run({"/usr/bin/img2webp", "-lossless", at("frame1.png").getFullPathName(), "-d", "100",
             at("frame2.png").getFullPathName(), "-o", animated.getFullPathName()});

        // The lossless header holds width - 1 in 14 bits: a still that says it is 16384 pixels wide.
        auto wide = bytesOf(still);
        const auto at16 = wide.find("VP8L");
        if (at16 != std::string::npos && wide.size() > at16 + 12)
        {
            // Four letters of chunk name, four bytes of size and one signature byte put the packed
            // fields at offset 9. The mask clears the low 14 bits, the width, and leaves the
            // height and flags above them as they were; a stored 16383 reads as 16384. The size
            // check before this guarantees that p[3], at offset 12, exists.
            auto* p = reinterpret_cast<unsigned char*>(&wide[at16 + 9]);
            std::uint32_t bits = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
            bits = (bits & ~0x3fffu) | 16383u;
            for (int i = 0; i < 4; ++i)
                p[i] = static_cast<unsigned char>(bits >> (8 * i));
        }
        tooWide = at("too-wide.webp");
        selvaneamp::test::writeBytes(tooWide, wide);
        // Cut in half, the file keeps its header, which now promises more data than follows.
        auto broken = bytesOf(still);
        broken.resize(broken.size() / 2);
        corrupt = at("corrupt.webp");
        selvaneamp::test::writeBytes(corrupt, broken);
    }

    ~Fixtures() { folder.deleteRecursively(); }
};

juce::Image decodeFile(const juce::File& file)
{
    const auto bytes = bytesOf(file);
    return selvaneamp::decodeWebp(bytes.data(), bytes.size());
}

// A rig pack description naming one device.
std::string rigText(const std::string& id, const std::string& make, const std::string& model, const std::string& serial,
                    int year, int captures, const std::string& picture, const std::string& tone = "crunch")
{
    std::string files;
    // One entry per capture with commas only between them: two captures give c0.nam and c1.nam,
    // none gives an empty list.
    for (int i = 0; i < captures; ++i)
        files += (i > 0 ? "," : "") + std::string(R"({"file":"c)") + std::to_string(i) + R"(.nam"})";
    // The texts are pasted in without escaping, so arguments must hold no quotes or backslashes.
    // The pack's name repeats the model, and the three controls are fixed; the merge test looks
    // for exactly these.
    return R"({"format":"selvanerig","schema":1,"rig_id":")" + id + R"(","name":")" + model +
           R"(","modeled_by":"Vashmoor","picture":")" + picture +
           R"(","chain":[{"kind":"nam","slot":"amp","tone_type":")" + tone + R"(","gear":{"make":")" + make +
           R"(","model":")" + model + R"(","serial_number":")" + serial +
           R"(","designed_in":"UK","made_in":"USA","year":)" + std::to_string(year) +
           R"(},"controls":[{"name":"Gain","values":["1","2"]},{"name":"Bass","values":["1"]},{"name":"Treble","values":["1"]}],"files":[)" +
           files + "]}]}";
}

// Loads the picture an entry would show. The name is trimmed here, before the lookup, so the
// spaces in " Photo.WEBP " do no harm; an entry without a photo pack gives an invalid image, the
// same as a refused picture.
juce::Image pictureFor(const DisclaimerPanel::Entry& entry)
{
    return entry.photoPack != nullptr ? selvaneamp::loadPackPicture(
                                            *entry.photoPack, juce::String(entry.photoPack->rig.picture.c_str()).trim())
                                      : juce::Image();
}
} // namespace

TEST(DisclaimerPictures, WebpFixturesThroughTheDecoder)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    if (! haveWebpTools())
        GTEST_SKIP() << "Debian's webp tools are missing";
    Fixtures f;

    const auto still = decodeFile(f.still);
    ASSERT_TRUE(still.isValid());
    EXPECT_EQ(still.getWidth(), 96);
    EXPECT_EQ(still.getHeight(), 64);
    // Lossless has to give the exact pixels back, so a coarse grid is compared with the source
    // PNG; the lossy file is merely asked to decode.
    const auto source = juce::ImageFileFormat::loadFrom(f.png);
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 96; x += 5)
            EXPECT_EQ(still.getPixelAt(x, y).getARGB(), source.getPixelAt(x, y).getARGB()) << x << "," << y;
    EXPECT_TRUE(decodeFile(f.lossy).isValid());

    // Alpha: the decoder's straight colours, premultiplied with rounding, as JUCE keeps them.
    const auto alphaBytes = bytesOf(f.alpha);
    int w = 0, h = 0;
    // libwebp allocates this buffer, so it is released with WebPFree and not with delete. It is
    // packed R, G, B, A with no padding between rows, hence (y * w + x) * 4 below.
    std::unique_ptr<std::uint8_t, decltype(&WebPFree)> straight(
        WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(alphaBytes.data()), alphaBytes.size(), &w, &h), WebPFree);
    ASSERT_NE(straight, nullptr);
    const auto alpha = decodeFile(f.alpha);
    ASSERT_TRUE(alpha.isValid());
    const juce::Image::BitmapData pixels(alpha, juce::Image::BitmapData::readOnly);
    int partial = 0, clear = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto* s = straight.get() + (y * w + x) * 4;
            const auto* d = pixels.getPixelPointer(x, y); // B, G, R, A
            const unsigned a = s[3];
            // Opaque pixels need their own case: (255 * 255 + 127) >> 8 is 254, which would darken
            // them by one. In between, colour 200 at alpha 128 gives (25600 + 127) >> 8 = 100.
            const auto pre = [a](unsigned c) { return a == 255 ? c : a == 0 ? 0u : (c * a + 127u) >> 8; };
            ASSERT_EQ(d[3], a);
            ASSERT_EQ(d[2], pre(s[0]));
            ASSERT_EQ(d[1], pre(s[1]));
            ASSERT_EQ(d[0], pre(s[2]));
            partial += (a > 0 && a < 255) ? 1 : 0;
            clear += a == 0 ? 1 : 0;
        }
    // Both kinds must have occurred, or the loop would have passed without trying the rounding and
    // the alpha 0 case.
    EXPECT_GT(partial, 0);
    EXPECT_GT(clear, 0);

    const auto wideBytes = bytesOf(f.tooWide);
    // The declared size is still reported for a file that the decoder refuses below; 16384 is one
    // more than the largest side libwebp allows.
    const auto declared = selvaneamp::declaredPictureSize(wideBytes.data(), wideBytes.size());
    ASSERT_TRUE(declared.has_value());
    EXPECT_EQ(declared->width, 16384);
    for (const auto* refused : {&f.animated, &f.tooWide, &f.corrupt, &f.png})
        EXPECT_FALSE(decodeFile(*refused).isValid()) << refused->getFileName();
    EXPECT_FALSE(selvaneamp::decodeWebp(nullptr, 10).isValid());
    EXPECT_FALSE(selvaneamp::decodeWebp("RIFF", 0).isValid());
    const std::string junk = "RIFF\x10\0\0\0WEBPVP8 \x04\0\0\0junkjunk";
    EXPECT_FALSE(selvaneamp::decodeWebp(junk.data(), junk.size()).isValid());
}

TEST(DisclaimerPictures, PackPicturesOnlyThroughTheMemberReaderWithinLimits)
{
    selvaneamp::test::redirectUserFolders();
    juce::ScopedJuceInitialiser_GUI runtime;
    if (! haveWebpTools())
        GTEST_SKIP() << "Debian's webp tools are missing";
    Fixtures f;
    selvaneamp::test::TempProductFolders product;
    const auto devices = product.devicesFolder();

    auto hugePng = bytesOf(f.png);
    // IHDR width and height: 20000 x 20000 declared, far beyond the pixel limit.
    for (int i = 0; i < 2; ++i)
    {
        // In a PNG the width starts at offset 16, after 8 bytes of signature, the chunk's length
        // and its name, and the height follows at 20. Both are big-endian: 0x00004e20 is 20000.
        // The file stays small; only the size it claims is huge.
        hugePng[16 + 4 * i] = 0;
        hugePng[17 + 4 * i] = 0;
        hugePng[18 + 4 * i] = static_cast<char>(0x4e);
        hugePng[19 + 4 * i] = static_cast<char>(0x20);
    }
    using selvaneamp::test::writeZip;
    writeZip(devices.getChildFile("Webp Amp.selvanerig.zip"),
             {{"rig.json", rigText("webp", "Marlow", "JT-50", "A1", 1978, 2, "photo.webp")},
              {"photo.webp", bytesOf(f.still)}});
    writeZip(devices.getChildFile("Alpha Amp.selvanerig.zip"),
             {{"rig.json", rigText("alpha", "Marlow", "JT-45", "A2", 1969, 1, " Photo.WEBP ")},
              {"photo.webp", bytesOf(f.alpha)}});
    // This pack is a plain folder, with rig.json and the picture side by side, where the others
    // are zips.
    selvaneamp::test::writeBytes(devices.getChildFile("Png Amp/rig.json"),
                                 rigText("png", "Orvel", "OR-120", "B1", 1975, 1, "front.png"));
    selvaneamp::test::writeBytes(devices.getChildFile("Png Amp/front.png"), bytesOf(f.png));
    writeZip(devices.getChildFile("Missing.selvanerig.zip"),
             {{"rig.json", rigText("missing", "Vox", "AC-9", "C1", 1964, 1, "nothing.webp")}});
    // The path leads to a picture that does exist beside this pack, so an empty result shows that
    // the name is not followed out of the zip.
    writeZip(devices.getChildFile("Escape.selvanerig.zip"),
             {{"rig.json", rigText("escape", "Vox", "AC-8", "C2", 1964, 1, "../Png Amp/front.png")}});
    writeZip(devices.getChildFile("Huge.selvanerig.zip"),
             {{"rig.json", rigText("huge", "Vox", "AC-7", "C3", 1964, 1, "huge.png")}, {"huge.png", hugePng}});
    writeZip(
        devices.getChildFile("Animated.selvanerig.zip"),
        {{"rig.json", rigText("animated", "Vox", "AC-6", "C4", 1964, 1, "a.webp")}, {"a.webp", bytesOf(f.animated)}});

    DisclaimerPanel page("SelvaneAmp");
    page.fill(selvaneamp::device::DeviceLibrary::scan("SelvaneAmp", selvaneamp::device::DeviceLibrary::none, false));
    auto& table = page.getTable();
    // All seven devices are listed, those with a refused or missing picture too: that costs the
    // photo, not the entry.
    ASSERT_EQ(table.added.size(), 7u);
    std::map<juce::String, juce::Point<int>> sizes;
    for (const auto& e : table.added)
    {
        const auto picture = pictureFor(e);
        // A refused picture is recorded as 0 x 0. The map is keyed by model, so each pack above
        // needs a model of its own.
        sizes[e.model] =
            picture.isValid() ? juce::Point<int>{picture.getWidth(), picture.getHeight()} : juce::Point<int>{};
    }
    EXPECT_EQ(sizes["JT-50"], juce::Point<int>(96, 64));
    EXPECT_EQ(sizes["JT-45"], juce::Point<int>(80, 60)) << "member names match ignoring case, trimmed";
    EXPECT_EQ(sizes["OR-120"], juce::Point<int>(96, 64)) << "PNG through the fallback loader";
    for (const char* refused : {"AC-9", "AC-8", "AC-7", "AC-6"})
        EXPECT_EQ(sizes[refused], juce::Point<int>()) << refused;
}

TEST(DisclaimerTable, EntriesMergeAndSort)
{
    using Pack = DisclaimerPanel::Pack;
    const auto pack = [](const std::string& name, bool factory, const std::string& text)
    {
        Pack p;
        p.name = name;
        p.factory = factory;
        p.rig = selvaneamp::device::readRig(text, nullptr);
        p.rigId = juce::String(p.rig.rig_id.c_str());
        return p;
    };
    juce::Array<Pack> packs;
    // The first two share maker, model and serial and become one device with 2 + 3 = 5 captures.
    // The third has another serial, so it stays apart, and the equal models are shown as #1 and
    // #2.
    packs.add(pack("Marlow Clean", true, rigText("m1", "Marlow", "JT-50", "A1", 1978, 2, "p.webp", "clean")));
    packs.add(pack("Marlow Lead", true, rigText("m2", "Marlow", "JT-50", "A1", 1976, 3, "", "hi-gain")));
    packs.add(pack("Marlow Other", true, rigText("m3", "Marlow", "JT-50", "Z9", 1978, 1, "")));
    packs.add(pack("Zeta", false, rigText("z", "Zeta", "Z", "", 0, 0, "")));
    packs.add(pack("Alpha", false, rigText("a", "", "", "", 0, 1, "")));
    Pack loose;
    loose.name = "Loose";
    loose.loose = true;
    packs.add(loose);
    // An empty pack leaves no entry: with the two merged ones, seven packs end up as two shipped
    // and three added devices.
    packs.add(Pack{});

    std::vector<DisclaimerPanel::Entry> shipped, added;
    DisclaimerPanel::collect(packs, shipped, added);
    ASSERT_EQ(shipped.size(), 2u);
    const auto& a1 = shipped[0];
    EXPECT_EQ(a1.shownModel, "JT-50 #1");
    EXPECT_EQ(a1.serial, "A1");
    EXPECT_EQ(a1.captures, 5);
    // Years are sorted, not in pack order: the pack from 1978 came first.
    EXPECT_EQ(a1.years, juce::Array<int>({1976, 1978}));
    ASSERT_EQ(a1.channels.size(), 2u);
    EXPECT_EQ(a1.channels[1].second, "Marlow Lead");
    EXPECT_EQ(a1.controls, juce::StringArray({"Gain", "Bass", "Treble"}));
    // Of the two merged packs only the first names a picture, so the photo can come from that one
    // alone.
    EXPECT_NE(a1.photoPack, nullptr);
    EXPECT_EQ(a1.capturedBy, "Vashmoor");
    EXPECT_EQ(shipped[1].shownModel, "JT-50 #2");
    EXPECT_EQ(shipped[1].key, "Z9");

    // The added packs went in as Zeta, Alpha, Loose and come out sorted.
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].model, "Alpha") << "a device without a model takes its pack's name";
    EXPECT_EQ(added[0].key, "a") << "without a serial the pack's identity is the key";
    EXPECT_EQ(added[1].model, "Loose");
    EXPECT_EQ(added[2].maker, "Zeta");
    EXPECT_EQ(added[2].years.size(), 0);
}

TEST(DisclaimerTable, RowsHeadersDetailAndClosing)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    DisclaimerPanel page("SelvaneAmp");
    page.setSize(1000, 700);
    auto& table = page.getTable();
    page.fill({});
    EXPECT_TRUE(table.rows.empty());
    EXPECT_EQ(table.getHeight(), 19 + 50 + 8);

    using Pack = DisclaimerPanel::Pack;
    juce::Array<Pack> packs;
    for (const auto& [name, factory, captures] : {std::tuple{"One", true, 1}, {"Two", false, 0}, {"Three", false, 0}})
    {
        Pack p;
        p.name = name;
        p.factory = factory;
        p.rig = selvaneamp::device::readRig(rigText(name, "Make", name, name, 1990, captures, ""), nullptr);
        packs.add(p);
    }
    page.fill(packs);
    ASSERT_EQ(table.headers.size(), 2u);
    // A count of one takes the singular; the added packs have no captures, and their header
    // carries no count.
    EXPECT_EQ(table.headers[0].text, juce::String::fromUTF8("SHIPPED WITH SELVANEAMP \xe2\x80\x94 1 NAM CAPTURE"));
    EXPECT_EQ(table.headers[1].text, "ADDED BY YOU");
    ASSERT_EQ(table.rows.size(), 3u);
    const int closedHeight = table.getHeight();
    // This is 135: 6 + 18 for each of the two headers, 20 for each of the three rows, and the 19
    // and 8 that the empty table has too.
    EXPECT_EQ(closedHeight, 19 + 6 + 18 + 20 + 6 + 18 + 20 + 20 + 8);

    // Row numbers run through both groups, so 1 is the first added device. Row 2 is in the same
    // group, so no header comes between it and the open detail box, and it starts right where the
    // box ends.
    table.toggleRow(1);
    EXPECT_EQ(table.expanded, 1);
    EXPECT_EQ(table.getHeight(), closedHeight + 180);
    EXPECT_EQ(table.detail.getY(), table.rows[1].bounds.getBottom());
    EXPECT_TRUE(table.rows[1].entry->photoTried == false) << "no picture named, nothing to try";
    EXPECT_EQ(table.rows[2].bounds.getY(), table.detail.getBottom());
    table.toggleRow(1);
    EXPECT_EQ(table.expanded, -1);
    EXPECT_EQ(table.getHeight(), closedHeight);

    page.setVisible(true);
    // An ordinary key is handed back as not handled and changes nothing; Escape is used up and
    // hides the page.
    EXPECT_FALSE(page.keyPressed(juce::KeyPress('x')));
    EXPECT_TRUE(page.isVisible());
    EXPECT_TRUE(page.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(page.isVisible());

    // A press on the card keeps the page; one outside it hides the page.
    const auto press = [&page](juce::Point<int> at)
    {
        const auto p = at.toFloat();
        // The event names the page as its component, so the point is in the page's own
        // coordinates, the same ones getCard() uses.
        page.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {},
                                        juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &page, &page,
                                        juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false));
    };
    page.setVisible(true);
    press(page.getCard().getCentre());
    EXPECT_TRUE(page.isVisible());
    press({5, 5});
    EXPECT_FALSE(page.isVisible());

    // Tiny pages still lay out, with nothing of negative size.
    for (const auto size : {juce::Point<int>{199, 149}, juce::Point<int>{30, 20}, juce::Point<int>{0, 0}})
    {
        page.setSize(size.x, size.y);
        EXPECT_GE(page.getCard().getWidth(), 0);
        EXPECT_GE(page.getCard().getHeight(), 0);
        for (auto* child : page.getChildren())
            EXPECT_TRUE(child->getWidth() >= 0 && child->getHeight() >= 0);
    }
}

TEST(DisclaimerTable, PageWithAnOpenRowAndItsPhoto)
{
    selvaneamp::test::redirectUserFolders();
    juce::ScopedJuceInitialiser_GUI runtime;
    if (! haveWebpTools())
        GTEST_SKIP() << "Debian's webp tools are missing";
    selvaneamp::test::TempProductFolders product;
    const auto folder = selvaneamp::test::makeTempFolder("disclaimer-shot-");
    writePng(amplifierPicture(320, 240, true), folder.getChildFile("amp.png"));
    ASSERT_TRUE(run({"/usr/bin/cwebp", "-quiet", "-q", "90", "-alpha_q", "100",
                     folder.getChildFile("amp.png").getFullPathName(), "-o",
                     folder.getChildFile("amp.webp").getFullPathName()}));
    selvaneamp::test::writeZip(product.factoryFolder().getChildFile("Marlow JT-50.selvanerig.zip"),
                               {{"rig.json", rigText("jt50", "Marlow", "JT-50", "A1 1978-0042", 1978, 6, "amp.webp")},
                                {"amp.webp", bytesOf(folder.getChildFile("amp.webp"))}});
    selvaneamp::test::writeZip(product.factoryFolder().getChildFile("Orvel OR-120.selvanerig.zip"),
                               {{"rig.json", rigText("or120", "Orvel", "OR-120", "B-77", 1975, 3, "")}});
    // The set file lists the factory packs by file name, one to a line, and both turn up as
    // shipped; the pack in the devices folder counts as added.
    selvaneamp::test::writeBytes(product.factoryFolder().getChildFile("sets/SelvaneAmp.txt"),
                                 "# shipped packs\nMarlow JT-50.selvanerig.zip\nOrvel OR-120.selvanerig.zip\n");
    selvaneamp::test::writeZip(product.devicesFolder().getChildFile("My Box.selvanerig.zip"),
                               {{"rig.json", rigText("mine", "Homebrew", "Tweed 5E3", "", 2024, 2, "")}});

    juce::Component editor;
    editor.setSize(1000, 700);
    DisclaimerPanel page("SelvaneAmp");
    editor.addChildComponent(page);
    page.setBounds(editor.getLocalBounds());
    // No fill() here: open() reads the product folders itself, so the packs have to be written
    // before this call.
    page.open();
    EXPECT_TRUE(page.isVisible());
    auto& table = page.getTable();
    ASSERT_EQ(table.shipped.size(), 2u);
    ASSERT_EQ(table.added.size(), 1u);
    // Row 0 is the shipped device that has a picture. Once its row is open the attempt to load is
    // on record and the photo has the 320 pixels of width it was drawn with.
    table.toggleRow(0);
    ASSERT_TRUE(table.rows[0].entry->photoTried);
    EXPECT_TRUE(table.rows[0].entry->photo.isValid());
    EXPECT_EQ(table.rows[0].entry->photo.getWidth(), 320);
    table.toggleRow(0);
    table.toggleRow(0);
    EXPECT_TRUE(table.rows[0].entry->photo.isValid()) << "read once and kept";

    const auto shot = editor.createComponentSnapshot(editor.getLocalBounds());
    selvaneamp::test::keepForReview(shot, "disclaimer-page");
    // The photo sits in the detail box: its pixels are not the box's plain fill.
    const auto photoCentre = page.getTable().getScreenPosition() - editor.getScreenPosition() +
                             juce::Point<int>(table.detail.getX() + 12 + 74, table.detail.getY() + 6 + 10 + 74);
    // The detail box is placed in the table's coordinates, so the table's offset from the editor,
    // taken as a difference of screen positions, is added to reach the right pixel of the
    // snapshot.
    EXPECT_NE(shot.getPixelAt(photoCentre.x, photoCentre.y).getARGB(), selvaneamp::palette::bezel.getARGB());

    // Opening again refills the lists and closes the open row.
    page.open();
    EXPECT_EQ(table.expanded, -1);
    folder.deleteRecursively();
}

// The channels of one device are listed by tone, whatever order the device menu gives their packs.
TEST(DisclaimerTable, ChannelsOfADeviceGoByTone)
{
    selvaneamp::test::redirectUserFolders();
    juce::ScopedJuceInitialiser_GUI runtime;
    selvaneamp::test::TempProductFolders product;
    const auto devices = product.devicesFolder();
    // Menu order is by name: A Lead, B Crunch, C Clean.
    for (const auto& [name, tone] : {std::pair{"A Lead", "hi-gain"}, {"B Crunch", "crunch"}, {"C Clean", "clean"}})
        selvaneamp::test::writeBytes(
            devices.getChildFile(name).getChildFile("rig.json"),
            R"({"format":"selvanerig","schema":1,"rig_id":")" + std::string(name) + R"(","name":")" + name +
                R"(","chain":[{"kind":"nam","slot":"amp","tone_type":")" + tone +
                R"(","gear":{"make":"Marlow","model":"JT-50","serial_number":"A1"},"files":[{"file":"c.nam"}]}]})");

    const auto packs =
        selvaneamp::device::DeviceLibrary::scan("SelvaneAmp", selvaneamp::device::DeviceLibrary::none, false);
    // The scan has to come out in name order, or the last check would prove little: packs that
    // already arrived by tone would pass without any sorting.
    ASSERT_EQ(packs.size(), 3);
    ASSERT_EQ(packs[0].name, "A Lead");
    DisclaimerPanel page("SelvaneAmp");
    page.fill(packs);
    const auto& added = page.getTable().added;
    // Maker, model and serial are the same in all three packs, so they make one device with three
    // channels.
    ASSERT_EQ(added.size(), 1u);
    std::vector<std::pair<int, juce::String>> expected{{selvaneamp::device::DeviceLibrary::clean, "C Clean"},
                                                       {selvaneamp::device::DeviceLibrary::crunch, "B Crunch"},
                                                       {selvaneamp::device::DeviceLibrary::hiGain, "A Lead"}};
    EXPECT_EQ(added[0].channels, expected) << "before the fix: menu order, A Lead first";
}
