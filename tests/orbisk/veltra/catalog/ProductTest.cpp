#include "veltra/catalog/Product.h"

#include "CoreTestSupport.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using nbx::Payment;
using Product = nbx::Payment::Product;
using util::JSON;

// Every field of a record; the two without accessors are read from what toJson writes.
struct Fields {
    std::string productId, providerProductId;
    Product::ProductType type = Product::CONSUMABLE;
    std::string productToken, clientData, providerData, title, referenceName;
    float referencePrice = 0;
    std::string description, localizedPrice, unformattedPrice, currencyCode, countryCode;

    bool operator==(const Fields&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << "{" << f.productId << "|" << f.providerProductId << "|" << f.type << "|" << f.productToken << "|"
               << f.clientData << "|" << f.providerData << "|" << f.title << "|" << f.referenceName << "|"
               << f.referencePrice << "|" << f.description << "|" << f.localizedPrice << "|" << f.unformattedPrice
               << "|" << f.currencyCode << "|" << f.countryCode << "}";
}

Fields fieldsOf(const Product& p) {
    const JSON written = JSON::parse(p.toJson());
    auto name = written.findString("name");
    auto providerData = written.findObject("providerData");
    return {p.getProductId(),
            p.getProviderProductId(),
            p.getType(),
            p.getProductToken(),
            p.getClientData(),
            providerData ? providerData->toString() : "",
            p.getTitle(),
            name ? *name : "",
            p.getReferencePrice(),
            p.getDescription(),
            p.getLocalizedPrice(),
            p.getUnformattedPrice(),
            p.getCurrencyCode(),
            p.getCountryCode()};
}

// The record reads its own text back unchanged.
void expectRoundTrip(const Product& p) {
    const Product again(p.toJson());
    EXPECT_EQ(fieldsOf(again), fieldsOf(p));
    EXPECT_EQ(again.toJson(), p.toJson());
}

struct ReaderCase {
    const char* name;
    std::string entry;
    Fields expected;
};

Fields minimal(const std::string& id) {
    Fields f;
    f.productId = f.providerProductId = id;
    return f;
}

std::vector<ReaderCase> readerCases() {
    std::vector<ReaderCase> cases;
    cases.push_back({"minimal", R"({"productId":"a","productType":"CONSUMABLE"})", minimal("a")});
    {
        Fields f = minimal("c");
        f.providerProductId = "p";
        cases.push_back({"client id first", R"({"clientProductId":"c","productId":"p","productType":"X"})", f});
    }
    {
        Fields f = minimal("p");
        f.providerProductId = "s";
        cases.push_back({"store id first",
                         R"({"productId":"p","providerProductId":"v","storeProductId":"s","productType":"X"})", f});
        f.providerProductId = "v";
        cases.push_back({"provider id next", R"({"productId":"p","providerProductId":"v","productType":"X"})", f});
        f.providerProductId = "p";
        cases.push_back({"mistyped ids fall through",
                         R"({"clientProductId":1,"productId":"p","providerProductId":[],"storeProductId":{},)"
                         R"("productType":"X"})",
                         f});
    }
    {
        Fields f = minimal("a");
        f.referenceName = "ref";
        cases.push_back(
            {"reference name first", R"({"productId":"a","productType":"X","referenceName":"ref","name":"n"})", f});
        f.referenceName = "n";
        cases.push_back({"name next", R"({"productId":"a","productType":"X","referenceName":2,"name":"n"})", f});
    }
    {
        Fields f = minimal("a");
        f.type = Product::NONCONSUMABLE;
        cases.push_back({"consumable false wins", R"({"productId":"a","productType":"CONSUMABLE","consumable":false})",
                         f});
        cases.push_back({"consumable string ignored",
                         R"({"productId":"a","productType":"NONCONSUMABLE","consumable":"no"})", f});
        cases.push_back({"nonconsumable", R"({"productId":"a","productType":"NONCONSUMABLE"})", f});
        f.type = Product::CONSUMABLE;
        cases.push_back({"consumable true wins", R"({"productId":"a","productType":"NONCONSUMABLE","consumable":true})",
                         f});
        cases.push_back({"type compared exactly", R"({"productId":"a","productType":"nonconsumable"})", f});
    }
    {
        Fields f = minimal("a");
        cases.push_back({"price as text ignored", R"({"productId":"a","productType":"X","referencePrice":"0.99"})", f});
        cases.push_back({"price past the float range ignored",
                         R"({"productId":"a","productType":"X","referencePrice":1e300})", f});
        f.referencePrice = 0.99f;
        cases.push_back({"price kept as float", R"({"productId":"a","productType":"X","referencePrice":0.99})", f});
    }
    {
        Fields f = minimal("a");
        f.localizedPrice = "1,99 EUR";
        f.title = "T";
        f.description = "D";
        cases.push_back({"provider info price replaces",
                         R"({"productId":"a","productType":"X","localizedPrice":"0,99 EUR",)"
                         R"("providerInfo":{"name":"T","description":"D","price":"1,99 EUR"}})",
                         f});
        f.localizedPrice = "0,99 EUR";
        cases.push_back({"provider info number price kept",
                         R"({"productId":"a","productType":"X","localizedPrice":"0,99 EUR",)"
                         R"("providerInfo":{"name":"T","description":"D","price":1.99}})",
                         f});
    }
    {
        Fields f = minimal("a");
        f.clientData = R"({"a":"x","b":1})";
        f.providerData = R"({"k":[1,{"y":true,"z":null}]})";
        cases.push_back({"objects stored as sorted compact text",
                         R"({"productId":"a","productType":"X","clientData":{"b": 1, "a": "x"},)"
                         R"("providerData":{"k":[1,{"z":null,"y":true}]}})",
                         f});
        f.clientData.clear();
        f.providerData.clear();
        cases.push_back(
            {"data not objects ignored", R"({"productId":"a","productType":"X","clientData":"{}","providerData":[]})",
             f});
    }
    {
        Fields f = minimal("a");
        f.productToken = "tok";
        f.unformattedPrice = "0.99";
        f.currencyCode = "EUR";
        f.countryCode = "DE";
        f.localizedPrice = "0,99 €";
        cases.push_back({"plain text fields",
                         R"({"productId":"a","productType":"X","productToken":"tok","unformattedPrice":"0.99",)"
                         R"("currencyCode":"EUR","countryCode":"DE","localizedPrice":"0,99 €"})",
                         f});
    }
    {
        Fields f = minimal("a");
        cases.push_back({"every optional key mistyped",
                         R"({"productId":"a","productType":"X","productToken":1,"unformattedPrice":0.99,)"
                         R"("currencyCode":null,"countryCode":false,"localizedPrice":[],"referencePrice":null,)"
                         R"("clientData":1,"providerData":"x","providerInfo":"x","referenceName":{}})",
                         f});
        cases.push_back({"provider info members mistyped",
                         R"({"productId":"a","productType":"X","providerInfo":{"name":1,"description":{},"price":[]}})",
                         f});
    }
    {
        // Bytes that are not UTF-8 are kept as they are.
        Fields f = minimal(std::string("\xff\xc3(", 3));
        f.title = std::string("\xed\xa0\x80", 3);
        cases.push_back({"invalid UTF-8 kept",
                         "{\"productId\":\"\xff\xc3(\",\"productType\":\"X\",\"providerInfo\":{\"name\":\"\xed\xa0\x80\"}}",
                         f});
    }
    return cases;
}

TEST(Product, ReadsEveryFieldByPrecedenceAndReadsItsTextBack) {
    for (const ReaderCase& c : readerCases()) {
        SCOPED_TRACE(c.name);
        const Product p(c.entry);
        EXPECT_EQ(fieldsOf(p), c.expected);
        expectRoundTrip(p);
    }
}

TEST(Product, RequiredKeysThrowTheJsonAccessErrors) {
    EXPECT_THROW(Product(R"({"productType":"CONSUMABLE"})"), JSON::KeyNotFound);
    EXPECT_THROW(Product(R"({"clientProductId":"c","productType":"CONSUMABLE"})"), JSON::KeyNotFound);
    EXPECT_THROW(Product(R"({"productId":1,"productType":"CONSUMABLE"})"), JSON::BadType);
    EXPECT_THROW(Product(R"({"productId":"a"})"), JSON::KeyNotFound);
    EXPECT_THROW(Product(R"({"productId":"a","consumable":"yes"})"), JSON::KeyNotFound);
    EXPECT_THROW(Product(R"({"productId":"a","productType":false})"), JSON::BadType);
    EXPECT_THROW(Product(R"([{"productId":"a","productType":"X"}])"), JSON::BadType);
    EXPECT_THROW(Product("\"productId\""), JSON::BadType);
    try {
        Product(R"({"productId":"a"})");
    } catch (const JSON::KeyNotFound& e) {
        EXPECT_STREQ(e.what(), "Key \"productType\" not found");
    }
}

TEST(Product, TextThatIsNotJsonIsLoggedAndGivesTheEmptyRecord) {
    for (const std::string& text : std::vector<std::string>{"", "{", "{\"productId\":\"a\",}", "nope", std::string("{\"a\":\0}", 7)}) {
        SCOPED_TRACE(text);
        nbx::test::LogRecorder log;
        const Product p(text);
        EXPECT_EQ(fieldsOf(p), Fields());
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].tag, "Payment::Product");
        EXPECT_EQ(records[0].level, lang::log::ERROR);
        EXPECT_NE(records[0].message.find(" failed to parse: "), std::string::npos) << records[0].message;
        // The empty record copies and reads back.
        const Product copy(p);
        EXPECT_EQ(fieldsOf(copy), Fields());
        EXPECT_EQ(copy.toJson(), R"({"productId":"","productToken":"","productType":"CONSUMABLE","providerProductId":""})");
    }
}

TEST(Product, WritesOnlyTheMembersThatAreSet) {
    struct Case {
        std::string entry, written;
    };
    const Case cases[] = {
        {R"({"productId":"a","productType":"CONSUMABLE"})",
         R"({"productId":"a","productToken":"","productType":"CONSUMABLE","providerProductId":"a"})"},
        {R"({"productId":"a","consumable":false,"storeProductId":"s","productToken":"t"})",
         R"({"productId":"a","productToken":"t","productType":"NONCONSUMABLE","providerProductId":"s"})"},
        {R"({"productId":"a","productType":"X","providerInfo":{"name":"T"}})",
         R"({"productId":"a","productToken":"","productType":"CONSUMABLE","providerInfo":{"name":"T"},)"
         R"("providerProductId":"a"})"},
        {R"({"productId":"a","productType":"X","providerInfo":{"description":"D","price":"1"}})",
         R"({"localizedPrice":"1","productId":"a","productToken":"","productType":"CONSUMABLE",)"
         R"("providerInfo":{"description":"D"},"providerProductId":"a"})"},
        {R"({"productId":"a","productType":"X","referencePrice":2,"referenceName":"R","currencyCode":"USD",)"
         R"("countryCode":"US","unformattedPrice":"2","clientData":{},"providerData":{"p":1}})",
         R"({"clientData":{},"countryCode":"US","currencyCode":"USD","name":"R","productId":"a","productToken":"",)"
         R"("productType":"CONSUMABLE","providerData":{"p":1},"providerProductId":"a","referencePrice":2,)"
         R"("unformattedPrice":"2"})"},
        // The float is widened to double and written with the writer's 16 digits.
        {R"({"productId":"a","productType":"X","referencePrice":0.99})",
         R"({"productId":"a","productToken":"","productType":"CONSUMABLE","providerProductId":"a",)"
         R"("referencePrice":0.9900000095367432})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const Product p(c.entry);
        EXPECT_EQ(p.toJson(), c.written);
        expectRoundTrip(p);
    }
}

TEST(Product, StoreInfoOverwritesTheSixFieldsAndTravelsInCopies) {
    Product p(R"({"productId":"a","productType":"X","currencyCode":"USD","providerInfo":{"name":"old"}})");
    p.setProviderInfo("Title", "1,99 €", "Desc", "1.99", "EUR", "");
    EXPECT_EQ(p.getTitle(), "Title");
    EXPECT_EQ(p.getLocalizedPrice(), "1,99 €");
    EXPECT_EQ(p.getDescription(), "Desc");
    EXPECT_EQ(p.getUnformattedPrice(), "1.99");
    EXPECT_EQ(p.getCurrencyCode(), "EUR");
    EXPECT_EQ(p.getCountryCode(), "");
    EXPECT_EQ(fieldsOf(Product(p)), fieldsOf(p));
}

// Random values for every field, texts drawn from a small alphabet with quotes, escapes and
// multi-byte characters.
std::string randomEntry(std::mt19937& rng) {
    static const std::vector<std::string> pieces = {"a", "Z", "0", "\"", "\\", "\n", "é", "€", "/", " ", "\t", "\x01"};
    auto text = [&] {
        std::string s;
        for (int n = std::uniform_int_distribution(0, 6)(rng); n > 0; --n)
            s += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
        return JSON(s);
    };
    auto coin = [&] { return std::bernoulli_distribution(0.5)(rng); };
    JSON entry(JSON::Object);
    entry["productId"] = text();
    if (coin()) entry["clientProductId"] = text();
    if (coin()) entry["storeProductId"] = text();
    if (coin()) entry["providerProductId"] = text();
    if (coin()) entry["productToken"] = text();
    if (coin()) entry["referenceName"] = text();
    if (coin()) entry["name"] = text();
    if (coin()) entry["consumable"] = coin();
    entry["productType"] = coin() ? JSON("NONCONSUMABLE") : text();
    for (const char* key : {"localizedPrice", "unformattedPrice", "currencyCode", "countryCode"})
        if (coin()) entry[key] = text();
    if (coin()) entry["referencePrice"] = std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
    for (const char* key : {"clientData", "providerData"})
        if (coin()) {
            JSON& data = entry[key];
            data = JSON(JSON::Object);
            data[text().getString()] = text();
            data["n"] = std::uniform_int_distribution<int64_t>()(rng);
        }
    if (coin()) {
        JSON& info = entry["providerInfo"];
        info = JSON(JSON::Object);
        for (const char* key : {"name", "price", "description"})
            if (coin()) info[key] = text();
    }
    return entry.toString();
}

TEST(Product, RandomRecordsReadTheirTextBack) {
    std::mt19937 rng(61);
    for (int i = 0; i < 3000; ++i) {
        const std::string entry = randomEntry(rng);
        SCOPED_TRACE(entry);
        expectRoundTrip(Product(entry));
    }
}

TEST(Product, CopiesAndAssignmentsAreIndependent) {
    Product a(R"({"productId":"a","productType":"X","clientData":{"k":1}})");
    Product b(R"({"productId":"b","productType":"NONCONSUMABLE"})");
    const Fields fa = fieldsOf(a), fb = fieldsOf(b);

    Product copy(a);
    copy.setProviderInfo("changed", "", "", "", "", "");
    EXPECT_EQ(fieldsOf(a), fa);

    Product assigned(b);
    assigned = a;
    EXPECT_EQ(fieldsOf(assigned), fa);
    assigned.setProviderInfo("changed", "", "", "", "", "");
    EXPECT_EQ(fieldsOf(a), fa);

    Product& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.getTitle(), "changed");
    EXPECT_EQ(assigned.getProductId(), "a");

    a.swap(b);
    EXPECT_EQ(fieldsOf(a), fb);
    EXPECT_EQ(fieldsOf(b), fa);

    std::vector<Product> list(3, a);
    list.push_back(b);
    list.erase(list.begin());
    EXPECT_EQ(fieldsOf(list.back()), fa);
}

TEST(Product, LargeDeepAndOddInputIsReadWithoutFault) {
    const std::string huge(1 << 20, 'x');
    const Product big(R"({"productId":")" + huge + R"(","productType":"X","providerInfo":{"description":")" + huge +
                      R"("}})");
    EXPECT_EQ(big.getProductId(), huge);
    EXPECT_EQ(big.getDescription(), huge);
    expectRoundTrip(big);

    // Deep data is kept whole, as any other data.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    for (const char* key : {"clientData", "providerData"}) {
        const Product deep(std::string(R"({"productId":"a","productType":"X",")") + key + R"(":{"d":)" + nested + "}}");
        EXPECT_EQ(JSON::parse(deep.toJson()).at(key).toString(), R"({"d":)" + nested + "}");
        expectRoundTrip(deep);
    }

    // Every key of every wrong type at once: the optional ones count as absent, the required one throws.
    for (const char* value : {"null", "true", "1", "\"s\"", "[]", "{}"}) {
        std::string entry = "{";
        for (const char* key : {"clientProductId", "productId", "storeProductId", "providerProductId", "productToken",
                                "referenceName", "name", "consumable", "productType", "localizedPrice",
                                "unformattedPrice", "currencyCode", "countryCode", "referencePrice", "providerData",
                                "clientData", "providerInfo"})
            entry += std::string(entry.size() > 1 ? "," : "") + "\"" + key + "\":" + value;
        entry += "}";
        SCOPED_TRACE(entry);
        if (std::string(value) == "\"s\"") {
            const Product p(entry);
            EXPECT_EQ(p.getProductId(), "s");
            expectRoundTrip(p);
        } else {
            EXPECT_THROW(Product{entry}, JSON::BadType);
        }
    }
}

} // namespace
