#include <gtest/gtest.h>

#include "sources/curi.h"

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

void expectPieces(const CUri &uri, const Pieces &want)
{
    EXPECT_EQ(uri.Protocol(), QByteArray(want.protocol));
    EXPECT_EQ(uri.Host(), QByteArray(want.host));
    EXPECT_EQ(uri.Port(), want.port);
    EXPECT_EQ(uri.Resource(), QByteArray(want.resource));
    EXPECT_EQ(uri.QueryString(), QByteArray(want.query));
}

} // namespace

TEST(CUri, NewObjectIsEmptyAndUninitialized)
{
    const CUri uri;
    EXPECT_FALSE(uri.Initialized());
    EXPECT_TRUE(uri.Uri().isEmpty());
    expectPieces(uri, {"", "", 0, "", ""});
    EXPECT_TRUE(uri.Username().isEmpty());
    EXPECT_TRUE(uri.Password().isEmpty());
    EXPECT_FALSE(uri.Failed());
}

TEST(CUri, RelayAddressWithAndWithoutScheme)
{
    for (const char *text : {"http://127.0.0.1:29174/streamer.mp3", "127.0.0.1:29174/streamer.mp3"}) {
        SCOPED_TRACE(text);
        CUri uri;
        ASSERT_TRUE(uri.setUri(text));
        EXPECT_TRUE(uri.Initialized());
        EXPECT_EQ(uri.Uri(), QByteArray(text));
        expectPieces(uri, {"http", "127.0.0.1", 29174, "/streamer.mp3", ""});
        EXPECT_EQ(uri.FullResource(), "/streamer.mp3");
    }
}

TEST(CUri, QueryGoesToQueryStringAndBackIntoFullResource)
{
    CUri uri("http://radio.example.com:8000/listen/tune.pls?sid=1&x=2");
    expectPieces(uri, {"http", "radio.example.com", 8000, "/listen/tune.pls", "sid=1&x=2"});
    EXPECT_EQ(uri.FullResource(), "/listen/tune.pls?sid=1&x=2");

    // A fragment is plain text of the path or the query.
    uri.setUri("http://radio.example.com/a#top?q=1#b");
    EXPECT_EQ(uri.Resource(), "/a#top");
    EXPECT_EQ(uri.QueryString(), "q=1#b");
}

TEST(CUri, AddressEndingAtTheHostGetsRootPathAndDefaultPort)
{
    expectPieces(CUri("http://radio.example.com"), {"http", "radio.example.com", 80, "/", ""});
    expectPieces(CUri("https://radio.example.com"), {"https", "radio.example.com", 443, "/", ""});
    expectPieces(CUri("ftp://files.example.com"), {"ftp", "files.example.com", 21, "/", ""});
    expectPieces(CUri("telnet://a.b"), {"telnet", "a.b", 23, "/", ""});
    expectPieces(CUri("finger://a.b"), {"finger", "a.b", 79, "/", ""});
    expectPieces(CUri("irc://a.b"), {"irc", "a.b", 6667, "/", ""});
    expectPieces(CUri("rtsp://a.b"), {"rtsp", "a.b", 0, "/", ""});
    // No scheme and no colon at all.
    expectPieces(CUri("radio.example.com/live"), {"http", "radio.example.com", 80, "/live", ""});
    expectPieces(CUri("localhost"), {"http", "localhost", 80, "/", ""});
}

TEST(CUri, CredentialsBeforeTheAtSign)
{
    CUri uri("http://joe:secret@radio.example.com:8080/stream");
    EXPECT_EQ(uri.Username(), "joe");
    EXPECT_EQ(uri.Password(), "secret");
    expectPieces(uri, {"http", "radio.example.com", 8080, "/stream", ""});

    uri.setUri("http://joe@radio.example.com/stream");
    EXPECT_EQ(uri.Username(), "joe");
    EXPECT_EQ(uri.Password(), "");
    expectPieces(uri, {"http", "radio.example.com", 80, "/stream", ""});

    uri.setUri("http://radio.example.com/stream");
    EXPECT_EQ(uri.Username(), "");
    EXPECT_EQ(uri.Password(), "");
}

TEST(CUri, BackslashesReadAsSlashesButUriKeepsThem)
{
    const QByteArray text = "http:\\\\radio.example.com:8000\\dir\\list.pls";
    CUri uri(text);
    EXPECT_EQ(uri.Uri(), text);
    expectPieces(uri, {"http", "radio.example.com", 8000, "/dir/list.pls", ""});
}

TEST(CUri, UpperCaseSchemeStaysAndHasNoDefaultPort)
{
    expectPieces(CUri("HTTP://radio.example.com/x"), {"HTTP", "radio.example.com", 0, "/x", ""});
    expectPieces(CUri("HTTP://radio.example.com:8000/x"), {"HTTP", "radio.example.com", 8000, "/x", ""});
}

TEST(CUri, ZeroOrNonNumericPortGivesSchemeDefault)
{
    for (const char *text : {"http://a.example.com:0/x", "http://a.example.com:abc/x", "http://a.example.com:/x",
                             "http://a.example.com:80x/x", "http://a.example.com:-1/x"}) {
        SCOPED_TRACE(text);
        CUri uri;
        ASSERT_TRUE(uri.setUri(text));
        expectPieces(uri, {"http", "a.example.com", 80, "/x", ""});
    }
}

TEST(CUri, QuestionMarkRightAfterHostStaysInTheHost)
{
    expectPieces(CUri("http://radio.example.com?sid=2"), {"http", "radio.example.com?sid=2", 80, "/", ""});
    // With a port the query spoils the port text, which is then not a number.
    expectPieces(CUri("http://radio.example.com:8000?sid=2"), {"http", "radio.example.com", 80, "/", ""});
}

TEST(CUri, DotFreeNameBeforeColonIsTakenAsScheme)
{
    CUri uri("jukebox:8000/stream");
    expectPieces(uri, {"jukebox", "8000", 0, "/stream", ""});

    uri.setUri("mailto:someone@example.com");
    EXPECT_EQ(uri.Protocol(), "mailto");
    EXPECT_EQ(uri.Username(), "someone");
    EXPECT_EQ(uri.Host(), "example.com");
}

TEST(CUri, EmptyAssignmentChangesNothing)
{
    CUri uri("http://joe:pw@radio.example.com:8000/a?b");
    ASSERT_TRUE(uri.setUri(QByteArray()));
    EXPECT_TRUE(uri.Initialized());
    EXPECT_EQ(uri.Uri(), "http://joe:pw@radio.example.com:8000/a?b");
    expectPieces(uri, {"http", "radio.example.com", 8000, "/a", "b"});
    EXPECT_EQ(uri.Username(), "joe");
    EXPECT_EQ(uri.Password(), "pw");

    CUri fresh;
    fresh.setUri(QByteArray());
    EXPECT_FALSE(fresh.Initialized());
}

TEST(CUri, PortsUpTo65535AreAccepted)
{
    expectPieces(CUri("http://radio.example.com:40000/"), {"http", "radio.example.com", 40000, "/", ""});
    expectPieces(CUri("radio.example.com:65535/x"), {"http", "radio.example.com", 65535, "/x", ""});
    expectPieces(CUri("http://radio.example.com:0000032768/"), {"http", "radio.example.com", 32768, "/", ""});
}

TEST(CUri, PortAbove65535FailsAndKeepsThePreviousAddress)
{
    CUri uri("http://radio.example.com:8000/ok");
    for (const char *text : {"http://radio.example.com:65536/", "http://radio.example.com:99999999999999999999/"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(uri.setUri(text));
        EXPECT_TRUE(uri.Failed());
        EXPECT_EQ(uri.LastFailure(), CUri::Failure::PortOverflow);
        EXPECT_FALSE(uri.errorText().isEmpty());
        EXPECT_EQ(uri.Uri(), "http://radio.example.com:8000/ok");
        expectPieces(uri, {"http", "radio.example.com", 8000, "/ok", ""});
    }
    EXPECT_TRUE(uri.setUri("http://radio.example.com/again"));
    EXPECT_FALSE(uri.Failed());
}

TEST(CUri, EmptySchemeFails)
{
    for (const char *text : {"://radio.example.com/x", ":8000/x"}) {
        SCOPED_TRACE(text);
        CUri uri;
        EXPECT_FALSE(uri.setUri(text));
        EXPECT_EQ(uri.LastFailure(), CUri::Failure::EmptyScheme);
        EXPECT_FALSE(uri.Initialized());
    }
}
