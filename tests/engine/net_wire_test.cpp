/*
 * Checks the network byte formats from the bottom up: single values through a writer and a reader,
 * then framed bodies cut out of a stream, then whole messages and the direction each kind travels.
 * Some tests pin exact bytes, so a change of format shows even when both sides change together;
 * others only encode and decode again. Refusals count as much as successes: bad input must yield
 * an empty result, and a reader or parser must also stay marked as failed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/net/Frame.h"
#include "engine/net/Protocol.h"
#include "engine/net/Wire.h"

namespace {

using engine::net::NetworkReader;
using engine::net::NetworkWriter;
using Bytes = std::vector<std::uint8_t>;

TEST(NetworkWire, PackedIntegersTakeTheirBoundaryForms) {
    struct Case {
        std::uint32_t value;
        Bytes bytes;
    };
    // Up to 240 a value is its own byte. From 241 to 2287 the lead is 241 + (v - 240) / 256 and
    // the remainder follows: 1200 leaves 960 = 3 * 256 + 192, giving 244, 192. From 2288 a lead of
    // 249 carries v - 2288 in two bytes, which lasts to 67823. Beyond that the value itself
    // follows the lead, low byte first, so 67824 = 0x0108F0 goes out as F0 08 01.
    const Case cases[] = {
        {0, {0}},
        {200, {200}},
        {240, {240}},
        {241, {241, 1}},
        {1200, {244, 192}},
        {2287, {248, 255}},
        {2288, {249, 0, 0}},
        {67823, {249, 255, 255}},
        {67824, {250, 0xF0, 0x08, 0x01}},
        {16777215, {250, 0xFF, 0xFF, 0xFF}},
        {16777216, {251, 0, 0, 0, 1}},
        {0xFFFFFFFFu, {251, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        NetworkWriter writer;
        writer.WritePackedUInt32(c.value);
        EXPECT_EQ(writer.Bytes(), c.bytes);
        // Reads the expected bytes, not the writer's output, so a mistake shared by both sides
        // cannot cancel out.
        NetworkReader reader(c.bytes);
        EXPECT_EQ(reader.ReadPackedUInt32(), c.value);
        EXPECT_TRUE(reader.AtEnd());
    }
}

TEST(NetworkWire, SignedValuesTravelAsTheirBitPatterns) {
    for (const std::int32_t value : {-1, -2, -1200, INT32_MIN, INT32_MAX, 0, 1200}) {
        SCOPED_TRACE(value);
        NetworkWriter writer;
        writer.WritePackedInt32(value);
        writer.WriteInt32(value);
        // Both forms sit in one buffer, so the second read only succeeds if the packed read
        // stopped exactly where the fixed one begins.
        NetworkReader reader(writer.Bytes());
        EXPECT_EQ(reader.ReadPackedInt32(), value);
        EXPECT_EQ(reader.ReadInt32(), value);
        EXPECT_TRUE(reader.AtEnd());
    }
    NetworkWriter writer;
    // The round trips above would pass with either byte order. This pins it: -2 is 0xFFFFFFFE,
    // sent low byte first.
    writer.WriteInt32(-2);
    EXPECT_EQ(writer.Bytes(), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(NetworkWire, MalformedValuesFailTheReader) {
    struct Case {
        const char* what;
        Bytes bytes;
        int field;  // 0 packed, 1 bool, 2 string, 3 int32
    };
    // A string starts with a two-byte count, low byte first, so {5, 0} announces five bytes where
    // two follow. 0xC3 opens a two-byte sequence that 0x28 cannot continue, and C0 AF spells '/'
    // in more bytes than it needs, which UTF-8 forbids.
    const Case cases[] = {
        {"empty", {}, 0},
        {"two-byte form cut short", {241}, 0},
        {"five-byte form cut short", {251, 1, 2, 3}, 0},
        {"lead byte past the forms", {252, 0, 0, 0, 0}, 0},
        {"bool that is neither 0 nor 1", {2}, 1},
        {"string longer than what follows", {5, 0, 'a', 'b'}, 2},
        {"string of 32768 bytes", {0x00, 0x80}, 2},
        {"string that is not UTF-8", {2, 0, 0xC3, 0x28}, 2},
        {"overlong UTF-8", {2, 0, 0xC0, 0xAF}, 2},
        {"int32 cut short", {1, 2, 3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkReader reader(c.bytes);
        bool got = false;
        switch (c.field) {
            case 0:
                got = reader.ReadPackedUInt32().has_value();
                break;
            case 1:
                got = reader.ReadBool().has_value();
                break;
            case 2:
                got = reader.ReadString().has_value();
                break;
            default:
                got = reader.ReadInt32().has_value();
                break;
        }
        EXPECT_FALSE(got);
        EXPECT_TRUE(reader.Failed());
        EXPECT_FALSE(reader.Error().empty());
        // A failed reader answers nothing more, even where bytes are left.
        EXPECT_FALSE(reader.ReadByte().has_value());
    }
}

TEST(NetworkWire, StringsUpTo32767BytesTravelAndLongerAreRefused) {
    const std::string longest(32767, 'x');
    NetworkWriter writer;
    EXPECT_TRUE(writer.WriteString(longest));
    // The accented letter takes two bytes, so the count is seven for six letters. The escape \xAD
    // ends at 'g' only because 'g' is not a hex digit.
    EXPECT_TRUE(writer.WriteString("Kn\xC3\xADght"));
    EXPECT_TRUE(writer.WriteString(""));
    NetworkReader reader(writer.Bytes());
    EXPECT_EQ(reader.ReadString(), longest);
    EXPECT_EQ(reader.ReadString(), "Kn\xC3\xADght");
    EXPECT_EQ(reader.ReadString(), "");
    EXPECT_TRUE(reader.AtEnd());

    NetworkWriter refused;
    EXPECT_FALSE(refused.WriteString(std::string(32768, 'x')));
    EXPECT_FALSE(refused.Ok());
    // Not even the count may be left behind by a refused string.
    EXPECT_TRUE(refused.Bytes().empty());

    // A reader refuses the same count from the wire, though every byte is there.
    Bytes tooLong{0x00, 0x80};
    // With the whole body present only the limit can cause the refusal; the bare count in the
    // malformed table could also fail for lack of data.
    tooLong.resize(2 + 32768, 'x');
    NetworkReader strict(tooLong);
    EXPECT_FALSE(strict.ReadString().has_value());
    EXPECT_TRUE(strict.Failed());
}

TEST(NetworkFrame, FramesSurviveAnyCutOfTheStream) {
    const Bytes body = engine::net::EncodeCallBody({0x37762E46, 3, {7, 12}});
    Bytes stream = engine::net::EncodeFrame(engine::net::kKindHostCall, body);
    const Bytes second = engine::net::EncodeFrame(engine::net::kKindClientCall, {});
    stream.insert(stream.end(), second.begin(), second.end());
    // The size counts the body alone, without the header, in two bytes with the low one first; the
    // kind starts right after it.
    EXPECT_EQ(stream[0], body.size());
    EXPECT_EQ(stream[1], 0);
    EXPECT_EQ(stream[2], 2);

    // The bound is inclusive so that both extremes are tried: nothing in the first feed, and
    // everything in it. The cuts between also fall inside the headers.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        engine::net::FrameParser parser;
        std::vector<engine::net::Frame> frames;
        parser.Feed(std::span(stream).first(cut));
        // Draining between the feeds makes the parser meet a partial frame, for which Next must
        // return nothing yet keep the bytes for the second feed.
        while (auto f = parser.Next()) {
            frames.push_back(*f);
        }
        parser.Feed(std::span(stream).subspan(cut));
        while (auto f = parser.Next()) {
            frames.push_back(*f);
        }
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].kind, engine::net::kKindHostCall);
        const auto call = engine::net::DecodeCallBody(frames[0].body);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->callId, 0x37762E46u);
        EXPECT_EQ(call->networkId, 3u);
        EXPECT_EQ(call->payload, (Bytes{7, 12}));
        EXPECT_EQ(frames[1].kind, engine::net::kKindClientCall);
        EXPECT_TRUE(frames[1].body.empty());
        EXPECT_EQ(parser.Pending(), 0u);
    }
}

TEST(NetworkFrame, OversizedAndMalformedFramesAreRefused) {
    engine::net::FrameParser parser(64);
    // One byte over the parser's limit of 64. The encoder does not know that limit, so the refusal
    // has to come from the parser, with the size in its message.
    const Bytes big = engine::net::EncodeFrame(2, Bytes(65, 0));
    parser.Feed(big);
    EXPECT_FALSE(parser.Next());
    EXPECT_TRUE(parser.Failed());
    EXPECT_NE(parser.Error().find("65"), std::string::npos);

    // 65536 is one more than the two size bytes can express; the encoder answers with an empty
    // buffer.
    EXPECT_TRUE(engine::net::EncodeFrame(2, Bytes(65536, 0)).empty());
    EXPECT_FALSE(engine::net::DecodeCallBody(Bytes{251, 1}));
    EXPECT_FALSE(engine::net::DecodeCallBody(Bytes{5}));
}

TEST(NetworkProtocol, MessagesRoundTripAndRefuseLeftOversAndLimits) {
    engine::net::ListReplyMessage reply;
    reply.success = true;
    reply.matches.push_back({9, "1.22", 2, 1, -5});
    const Bytes frame = engine::net::EncodeMessage(reply);
    // Taking a subspan past the end is undefined, so the header's presence is asserted before it
    // is skipped.
    ASSERT_GE(frame.size(), engine::net::kFrameHeaderBytes);
    const std::span body = std::span(frame).subspan(engine::net::kFrameHeaderBytes);
    const auto back = engine::net::DecodeMessage<engine::net::ListReplyMessage>(body);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->matches.size(), 1u);
    EXPECT_EQ(back->matches[0].name, "1.22");
    EXPECT_EQ(back->matches[0].elo, -5);

    Bytes longer(body.begin(), body.end());
    // The message itself is still complete here; one extra byte after it is enough for the decoder
    // to refuse the whole body.
    longer.push_back(0);
    std::string error;
    EXPECT_FALSE(engine::net::DecodeMessage<engine::net::ListReplyMessage>(longer, &error));
    EXPECT_NE(error.find("left over"), std::string::npos);

    engine::net::AddPlayerMessage add;
    add.playerControllerId = -1;
    const Bytes addFrame = engine::net::EncodeMessage(add);
    EXPECT_EQ(engine::net::DecodeMessage<engine::net::AddPlayerMessage>(
                  std::span(addFrame).subspan(engine::net::kFrameHeaderBytes))
                  ->playerControllerId,
              -1);
}

TEST(NetworkProtocol, EachKindHasOneSender) {
    for (std::uint32_t kind = 0; kind < 70; ++kind) {
        SCOPED_TRACE(kind);
        const auto k = static_cast<std::uint16_t>(kind);
        // The predicates add up as 0 or 1 each. A sum of 0 is accepted, since a kind in this range
        // need not be in use, but two directions claiming the same kind would give 2.
        const int senders = engine::net::IsHostToClient(k) + engine::net::IsClientToHost(k) +
                            engine::net::IsToRelay(k) + engine::net::IsFromRelay(k);
        EXPECT_LE(senders, 1);
    }
    EXPECT_TRUE(engine::net::IsHostToClient(engine::net::kKindHostCall));
    EXPECT_TRUE(engine::net::IsClientToHost(engine::net::kKindClientCall));
    EXPECT_FALSE(engine::net::IsClientToHost(engine::net::kKindHostCall));
}

}  // namespace
