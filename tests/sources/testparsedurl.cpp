#include <gtest/gtest.h>

#include "sources/parsedurl.h"

namespace
{

struct Pieces
{
    const char *protocol;
    const char *host;
    quint16 port;
    const char *resource;
    const char *query;
};

void expectPieces(const ParsedUrl &uri, const Pieces &want)
{
    EXPECT_EQ(uri.scheme(), QByteArray(want.protocol));
    EXPECT_EQ(uri.host(), QByteArray(want.host));
    EXPECT_EQ(uri.port(), want.port);
    EXPECT_EQ(uri.path(), QByteArray(want.resource));
    EXPECT_EQ(uri.query(), QByteArray(want.query));
}

} // namespace

TEST(ParsedUrl, NewObjectIsEmptyAndUninitialized)
{
    const ParsedUrl uri;
    EXPECT_FALSE(uri.isInitialized());
    EXPECT_TRUE(uri.text().isEmpty());
    expectPieces(uri, {"", "", 0, "", ""});
    EXPECT_TRUE(uri.userName().isEmpty());
    EXPECT_TRUE(uri.password().isEmpty());
    EXPECT_FALSE(uri.failed());
}

TEST(ParsedUrl, RelayAddressWithAndWithoutScheme)
{
    for (const char *text : {"http://127.0.0.1:29174/streamer.mp3", "127.0.0.1:29174/streamer.mp3"}) {
        SCOPED_TRACE(text);
        ParsedUrl uri;
        ASSERT_TRUE(uri.setUri(text));
        EXPECT_TRUE(uri.isInitialized());
        EXPECT_EQ(uri.text(), QByteArray(text));
        expectPieces(uri, {"http", "127.0.0.1", 29174, "/streamer.mp3", ""});
        EXPECT_EQ(uri.pathWithQuery(), "/streamer.mp3");
    }
}

TEST(ParsedUrl, QueryGoesToQueryStringAndBackIntoFullResource)
{
    ParsedUrl uri("http://radio.example.com:8000/listen/tune.pls?sid=1&x=2");
    expectPieces(uri, {"http", "radio.example.com", 8000, "/listen/tune.pls", "sid=1&x=2"});
    EXPECT_EQ(uri.pathWithQuery(), "/listen/tune.pls?sid=1&x=2");

    // A fragment is plain text of the path or the query.
    uri.setUri("http://radio.example.com/a#top?q=1#b");
    EXPECT_EQ(uri.path(), "/a#top");
    EXPECT_EQ(uri.query(), "q=1#b");
}

TEST(ParsedUrl, AddressEndingAtTheHostGetsRootPathAndDefaultPort)
{
    expectPieces(ParsedUrl("http://radio.example.com"), {"http", "radio.example.com", 80, "/", ""});
    expectPieces(ParsedUrl("https://radio.example.com"), {"https", "radio.example.com", 443, "/", ""});
    expectPieces(ParsedUrl("ftp://files.example.com"), {"ftp", "files.example.com", 21, "/", ""});
    expectPieces(ParsedUrl("telnet://a.b"), {"telnet", "a.b", 23, "/", ""});
    expectPieces(ParsedUrl("finger://a.b"), {"finger", "a.b", 79, "/", ""});
    expectPieces(ParsedUrl("irc://a.b"), {"irc", "a.b", 6667, "/", ""});
    expectPieces(ParsedUrl("rtsp://a.b"), {"rtsp", "a.b", 0, "/", ""});
    // No scheme and no colon at all.
    expectPieces(ParsedUrl("radio.example.com/live"), {"http", "radio.example.com", 80, "/live", ""});
    expectPieces(ParsedUrl("localhost"), {"http", "localhost", 80, "/", ""});
}

TEST(ParsedUrl, CredentialsBeforeTheAtSign)
{
    ParsedUrl uri("http://joe:secret@radio.example.com:8080/stream");
    EXPECT_EQ(uri.userName(), "joe");
    EXPECT_EQ(uri.password(), "secret");
    expectPieces(uri, {"http", "radio.example.com", 8080, "/stream", ""});

    uri.setUri("http://joe@radio.example.com/stream");
    EXPECT_EQ(uri.userName(), "joe");
    EXPECT_EQ(uri.password(), "");
    expectPieces(uri, {"http", "radio.example.com", 80, "/stream", ""});

    uri.setUri("http://radio.example.com/stream");
    EXPECT_EQ(uri.userName(), "");
    EXPECT_EQ(uri.password(), "");
}

TEST(ParsedUrl, BackslashesReadAsSlashesButUriKeepsThem)
{
    const QByteArray text = "http:\\\\radio.example.com:8000\\dir\\list.pls";
    ParsedUrl uri(text);
    EXPECT_EQ(uri.text(), text);
    expectPieces(uri, {"http", "radio.example.com", 8000, "/dir/list.pls", ""});
}

TEST(ParsedUrl, UpperCaseSchemeStaysAndHasNoDefaultPort)
{
    expectPieces(ParsedUrl("HTTP://radio.example.com/x"), {"HTTP", "radio.example.com", 0, "/x", ""});
    expectPieces(ParsedUrl("HTTP://radio.example.com:8000/x"), {"HTTP", "radio.example.com", 8000, "/x", ""});
}

TEST(ParsedUrl, ZeroOrNonNumericPortGivesSchemeDefault)
{
    for (const char *text : {"http://a.example.com:0/x", "http://a.example.com:abc/x", "http://a.example.com:/x",
                             "http://a.example.com:80x/x", "http://a.example.com:-1/x"}) {
        SCOPED_TRACE(text);
        ParsedUrl uri;
        ASSERT_TRUE(uri.setUri(text));
        expectPieces(uri, {"http", "a.example.com", 80, "/x", ""});
    }
}

TEST(ParsedUrl, QuestionMarkRightAfterHostStaysInTheHost)
{
    expectPieces(ParsedUrl("http://radio.example.com?sid=2"), {"http", "radio.example.com?sid=2", 80, "/", ""});
    // With a port the query spoils the port text, which is then not a number.
    expectPieces(ParsedUrl("http://radio.example.com:8000?sid=2"), {"http", "radio.example.com", 80, "/", ""});
}

TEST(ParsedUrl, DotFreeNameBeforeColonIsTakenAsScheme)
{
    ParsedUrl uri("jukebox:8000/stream");
    expectPieces(uri, {"jukebox", "8000", 0, "/stream", ""});

    uri.setUri("mailto:someone@example.com");
    EXPECT_EQ(uri.scheme(), "mailto");
    EXPECT_EQ(uri.userName(), "someone");
    EXPECT_EQ(uri.host(), "example.com");
}

TEST(ParsedUrl, EmptyAssignmentChangesNothing)
{
    ParsedUrl uri("http://joe:pw@radio.example.com:8000/a?b");
    ASSERT_TRUE(uri.setUri(QByteArray()));
    EXPECT_TRUE(uri.isInitialized());
    EXPECT_EQ(uri.text(), "http://joe:pw@radio.example.com:8000/a?b");
    expectPieces(uri, {"http", "radio.example.com", 8000, "/a", "b"});
    EXPECT_EQ(uri.userName(), "joe");
    EXPECT_EQ(uri.password(), "pw");

    ParsedUrl fresh;
    fresh.setUri(QByteArray());
    EXPECT_FALSE(fresh.isInitialized());
}

TEST(ParsedUrl, PortsUpTo65535AreAccepted)
{
    expectPieces(ParsedUrl("http://radio.example.com:40000/"), {"http", "radio.example.com", 40000, "/", ""});
    expectPieces(ParsedUrl("radio.example.com:65535/x"), {"http", "radio.example.com", 65535, "/x", ""});
    expectPieces(ParsedUrl("http://radio.example.com:0000032768/"), {"http", "radio.example.com", 32768, "/", ""});
}

TEST(ParsedUrl, PortAbove65535FailsAndKeepsThePreviousAddress)
{
    ParsedUrl uri("http://radio.example.com:8000/ok");
    for (const char *text : {"http://radio.example.com:65536/", "http://radio.example.com:99999999999999999999/"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(uri.setUri(text));
        EXPECT_TRUE(uri.failed());
        EXPECT_EQ(uri.lastFailure(), ParsedUrl::Failure::PortOverflow);
        EXPECT_FALSE(uri.errorText().isEmpty());
        EXPECT_EQ(uri.text(), "http://radio.example.com:8000/ok");
        expectPieces(uri, {"http", "radio.example.com", 8000, "/ok", ""});
    }
    EXPECT_TRUE(uri.setUri("http://radio.example.com/again"));
    EXPECT_FALSE(uri.failed());
}

TEST(ParsedUrl, EmptySchemeFails)
{
    for (const char *text : {"://radio.example.com/x", ":8000/x"}) {
        SCOPED_TRACE(text);
        ParsedUrl uri;
        EXPECT_FALSE(uri.setUri(text));
        EXPECT_EQ(uri.lastFailure(), ParsedUrl::Failure::EmptyScheme);
        EXPECT_FALSE(uri.isInitialized());
    }
}
