/*
 * Covers turning stored bytes into usable content, by an optional decryption and then an optional
 * unpacking of a zip, and also the printing of value trees as JSON. The helpers encrypt with one
 * fixed key and hand the bytes over as a stream, so that results can be compared with plain text.
 * Failing input has to end in an exception of a known type.
 */
#include "util/ReadResourceBytes.h"

#include "io/ByteArrayInputStream.h"
#include "io/IOException.h"
#include "kestra/io/ZipWriter.h"
#include "util/AesCipher.h"
#include "util/ObjectTree.h"

#include <gtest/gtest.h>

#include <cmath>

using util::readResourceBytes;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes dataKey() {
    return Bytes(32, 0x3C);
}

Bytes encrypt(const Bytes& plain) {
    util::AesCipher cipher(dataKey(), util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    Bytes out;
    cipher.encrypt(plain, out);
    return out;
}

std::string read(const Bytes& bytes, const lang::Optional<Bytes>& key, bool archive) {
    io::ByteArrayInputStream stream(bytes);
    const Bytes result = readResourceBytes(stream, key, archive);
    return std::string(result.begin(), result.end());
}

TEST(ReadResourceBytes, PlainEncryptedAndArchived) {
    const Bytes plain = {'s', 'h', 'e', 'e', 't'};
    EXPECT_EQ(read(plain, {}, false), "sheet");
    EXPECT_EQ(read(encrypt(plain), dataKey(), false), "sheet");

    // Of the two entries the first one is the result; nothing of the second may show up in it.
    const Bytes zip = kestra_test::makeZip({{"sheet.json", "{\"frames\":[]}"}, {"other.json", "{}"}});
    EXPECT_EQ(read(encrypt(zip), dataKey(), true), "{\"frames\":[]}");
    EXPECT_EQ(read(zip, {}, true), "{\"frames\":[]}");
}

TEST(ReadResourceBytes, Failures) {
    // Plain bytes given a key: 100 is not whole blocks.
    EXPECT_THROW(read(Bytes(100, 'x'), dataKey(), false), lang::Exception);
    // A last byte that is no fill, as a wrong key gives in most cases.
    Bytes badFill(16, 40), badFillEncrypted;
    // A fill byte for blocks of 16 lies between 1 and 16, so 40 cannot be one. Without padding the
    // block is encrypted exactly as given.
    util::AesCipher(dataKey(), 0, util::AesCipher::PAD_MODE_NOPAD).encrypt(badFill, badFillEncrypted);
    EXPECT_THROW(read(badFillEncrypted, dataKey(), false), lang::Exception);
    EXPECT_THROW(read(Bytes(10), Bytes(20), false), lang::Exception);
    // This decrypts well and fails only at the unpacking, hence the narrower exception type.
    EXPECT_THROW(read(encrypt({'n', 'o', 't', ' ', 'z', 'i', 'p'}), dataKey(), true), io::IOException);
    const Bytes onlyFolder = kestra_test::makeZip({{"folder/", ""}});
    EXPECT_THROW(read(onlyFolder, {}, true), io::IOException);
    const Bytes zip = encrypt(kestra_test::makeZip({{"sheet.json", std::string(600, 's')}}));
    // Cuts at whole blocks, so that no length is odd. Either outcome is fine, but another
    // exception type would escape the catch and fail the test.
    for (size_t length = 0; length < zip.size(); length += 16) {
        try {
            read(Bytes(zip.begin(), zip.begin() + static_cast<long>(length)), dataKey(), true);
        } catch (const lang::Exception&) {
        }
    }
}

TEST(ObjectTree, ToJSONString) {
    using util::ObjectTree;
    std::map<std::string, ObjectTree> members{{"alert", "Hello"}};
    EXPECT_EQ(util::toJSONString(ObjectTree(members)), "{\n\t\"alert\": \"Hello\"\n}");
    std::map<std::string, ObjectTree> nested{
        {"aps", ObjectTree(std::map<std::string, ObjectTree>{{"badge", 2.0}})},
        {"list", ObjectTree(std::vector<ObjectTree>{ObjectTree(), "x"})}};
    EXPECT_EQ(util::toJSONString(ObjectTree(nested)),
              "{\n\t\"aps\": {\n\t\t\"badge\": 2\n\t},\n\t\"list\": [\n\t\tnull,\n\t\t\"x\"\n\t]\n}");
    std::map<std::string, ObjectTree> withDate{{"when", ObjectTree::date(0)}};
    // A value without a JSON form, a date here and NaN below, empties the whole result and not
    // just its own member.
    EXPECT_EQ(util::toJSONString(ObjectTree(withDate)), "");
    std::map<std::string, ObjectTree> withNan{{"n", std::nan("")}};
    EXPECT_EQ(util::toJSONString(ObjectTree(withNan)), "");
}

} // namespace
