// The JSON API of 'zorp serve' over HTTP, without a browser: a server on a
// free loopback port per test, its refusals, its messages against the
// tool's, and many conversions at once against each alone.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "serve/base64.h"
#include "serve/command_line.h"
#include "serve/page_server.h"
#include "serve/request_guard.h"
#include "served_page.h"
#include "tool_dir.h"
#include "serve/work_gate.h"
#include "zorp/engine.h"

using nlohmann::json;

namespace {

// Each test calls start() after any change to options. The helpers read server->port(), so they
// need a started server.
class ServeTest : public ServedPageTest {
protected:
    httplib::Client client() { return httplib::Client("127.0.0.1", server->port()); }

    httplib::Result convert(const json& request, const httplib::Headers& headers = {})
    {
        // The uploaded file name is example.mid, which refusal messages repeat. headers lets a
        // test set Host or Origin.
        httplib::MultipartFormDataItems form{{"song", song, "example.mid", "audio/midi"},
                                             {"request", request.dump(), "", "application/json"}};
        return client().Post("/api/convert", headers, form);
    }

    // The tool's one error message for `args` on the example, without "zorp: ".
    std::string toolError(const std::string& args)
    {
        // Runs the command-line tool on the example, writing to out.mid, and the command is
        // expected to fail.
        ToolRun run = zorp("convert '" + example + "' '" + path("out.mid") + "' " + args);
        EXPECT_NE(run.status, 0);
        // Only the first line of stderr is kept, and everything up to its first ": " is dropped.
        std::string line = run.err.substr(0, run.err.find('\n'));
        return line.substr(line.find(": ") + 2);
    }
};

// Dereferences r, so callers check the result before calling this.
std::string errorOf(const httplib::Result& r) { return json::parse(r->body).value("error", ""); }

TEST_F(ServeTest, RefusesUploadsAboveTheLimitAndTakesThoseBelow)
{
    // 4096 bytes, which the refusal message below reports as 4 KiB.
    options.maxUpload = 4096;
    start();
    // The example song must be under the limit for the "below" case to test anything.
    ASSERT_LT(song.size(), options.maxUpload);
    auto below = client().Post("/api/song?name=example.mid", song, "audio/midi");
    ASSERT_TRUE(below);
    EXPECT_EQ(below->status, 200);
    EXPECT_EQ(json::parse(below->body)["tracks"].size(), 4u);
    // 4097 bytes is one over the limit. The body is not MIDI, so the 413 shows the size was
    // checked before any parsing.
    auto above = client().Post("/api/song?name=big.mid", std::string(4097, 'x'), "audio/midi");
    ASSERT_TRUE(above);
    EXPECT_EQ(above->status, 413);
    EXPECT_EQ(errorOf(above), "the upload is larger than the limit of 4 KiB (zorp serve --max-upload raises it)");
    // A small compressed body could unpack past the limit.
    auto packed = client().Post("/api/song?name=example.mid", {{"Content-Encoding", "gzip"}}, song, "audio/midi");
    ASSERT_TRUE(packed);
    // A body declared as gzip is refused with 415 whatever its size.
    EXPECT_EQ(packed->status, 415);
}

TEST_F(ServeTest, AnswersOnlyItsOwnAddressAndItsOwnPage)
{
    start();
    // Cases build their Host values from the server's actual port, so that only the deliberately
    // wrong port differs.
    std::string port = std::to_string(server->port());
    struct Case {
        std::string host, origin;
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, "", 200},
        {"localhost:" + port, "http://localhost:" + port, 200},
        {"127.0.0.1:" + port, "http://127.0.0.1:" + port, 200},
        {"evil.example:" + port, "", 403},        // a name of another site turned to this machine
        {"127.0.0.1:1", "", 403},                 // another port
        {"", "", 403},
        {"127.0.0.1:" + port, "http://evil.example", 403},
        {"127.0.0.1:" + port, "https://127.0.0.1:" + port, 403},
        {"127.0.0.1:" + port, "null", 403},       // a sandboxed frame or a file
    };
    for (const Case& c : cases) {
        httplib::Headers headers{{"Host", c.host}};
        // An empty origin leaves the Origin header out. Every case sends the same valid
        // conversion, so the status reflects the Host and Origin checks alone.
        if (!c.origin.empty()) headers.emplace("Origin", c.origin);
        auto r = convert({{"convert", {"quantizer"}}, {"seed", 1}}, headers);
        ASSERT_TRUE(r) << c.host;
        EXPECT_EQ(r->status, c.status) << c.host << " " << c.origin << ": " << r->body;
    }
}

TEST(RequestGuard, BoundToEveryInterfaceTakesNumericAddressesOnly)
{
    // Bound to every interface on 8765, the numeric IPv4 and bracketed IPv6 hosts tried here pass,
    // while a host name or another port is refused. refusal gives nullopt when it takes a request.
    AllowedHosts allowed = allowedHosts("0.0.0.0", 8765);
    EXPECT_EQ(refusal(allowed, "192.168.1.20:8765", "http://192.168.1.20:8765"), std::nullopt);
    EXPECT_EQ(refusal(allowed, "[fe80::1]:8765", ""), std::nullopt);
    EXPECT_NE(refusal(allowed, "printer.lan:8765", ""), std::nullopt);
    EXPECT_NE(refusal(allowed, "192.168.1.20:8766", ""), std::nullopt);
}

TEST_F(ServeTest, RefusesBadRequestsWithTheToolsMessages)
{
    start();
    struct Case {
        std::string name;
        std::string request;  // the JSON text sent
        std::string message;  // the answer's error
    } cases[] = {
        {"not JSON", "{\"convert\": [", "the request is not valid JSON"},
        {"unknown key", R"({"convert": ["quantizer"], "sed": 1})",
         "unknown key 'sed' in the request; valid: convert, settings, seed, tracks, channels, wholeTracks, "
         "pictureTrack, bars, strict"},
        {"seed as text", R"({"convert": ["quantizer"], "seed": "1"})",
         "'seed' must be a whole number from 0 to 4294967295"},
        {"unknown converter", R"({"convert": ["quantiser"]})", toolError("-c quantiser")},
        {"unknown field", R"({"convert": ["quantizer"], "settings": ["quantizer.startGird=7"]})",
         toolError("-c quantizer --set quantizer.startGird=7")},
        {"value out of range", R"({"convert": ["quantizer"], "settings": ["quantizer.startGrid=12"]})",
         toolError("-c quantizer --set quantizer.startGrid=12")},
        {"track the file lacks", R"({"convert": ["quantizer"], "tracks": "9"})",
         "example.mid: " + toolError("-c quantizer --tracks 9").substr(example.size() + 2)},
    };
    // Each case is posted as the request part and must get 400 with exactly its message. Several
    // expected messages come from the tool itself. For the missing track, the tool's path prefix
    // is cut and replaced by the uploaded name, example.mid.
    for (const Case& c : cases) {
        httplib::MultipartFormDataItems form{{"song", song, "example.mid", "audio/midi"},
                                             {"request", c.request, "", "application/json"}};
        auto r = client().Post("/api/convert", form);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, 400) << c.name;
        EXPECT_EQ(errorOf(r), c.message) << c.name;
    }
    // A preset with a value of the wrong type is refused, and the message must name the file given
    // in the query.
    auto preset = client().Post("/api/preset/read?name=bad.json", R"({"quantizer": {"startGrid": "seven"}})",
                                "application/json");
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->status, 400);
    EXPECT_NE(errorOf(preset).find("bad.json"), std::string::npos) << errorOf(preset);
}

// An engine's refusal also answers what is at fault as fields, for the page
// to show at its input: only those that are part of the fault.
TEST_F(ServeTest, RefusalsNameWhatIsAtFaultAsFields)
{
    start();
    struct Case {
        std::string name;
        std::string path;     // of the API
        std::string request;  // the JSON text sent
        json fields;          // the answer but for "error", "kind" and "reason"
        std::string reason;   // its start
    } cases[] = {
        {"unknown converter", "/api/convert", R"({"convert": ["quantiser"]})",
         {{"option", "converters"}, {"converter", "quantiser"}}, "unknown converter 'quantiser'; valid: "},
        {"unknown field", "/api/convert", R"({"convert": ["quantizer"], "settings": ["quantizer.grid=3"]})",
         {{"option", "settings"}, {"converter", "quantizer"}, {"field", "grid"}, {"value", "3"}}, "unknown setting"},
        {"value out of range", "/api/convert",
         R"({"convert": ["quantizer"], "settings": ["quantizer.lengthOffset=99999"]})",
         {{"option", "settings"}, {"converter", "quantizer"}, {"field", "lengthOffset"}, {"value", "99999"}},
         "99999 is out of range"},
        {"bad channels", "/api/convert", R"({"convert": ["quantizer"], "channels": "17"})",
         {{"option", "channels"}, {"value", "17"}}, "there is no channel 17"},
        {"track the file lacks", "/api/convert", R"({"convert": ["quantizer"], "tracks": "2,9"})",
         {{"option", "tracks"}, {"track", 9}}, "there is no track 9; the file has 4 tracks (1-4)"},
        {"a field checked alone", "/api/preset/write",
         R"({"convert": ["roller"], "settings": ["roller.minVelocity=abc"]})",
         {{"option", "settings"}, {"converter", "roller"}, {"field", "minVelocity"}, {"value", "abc"}},
         "'abc' is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::MultipartFormDataItems form{{"song", song, "example.mid", "audio/midi"},
                                             {"request", c.request, "", "application/json"}};
        // /api/convert takes the song and the request as a form. The other paths take the JSON
        // alone as the body.
        httplib::Result r = c.path == "/api/convert" ? client().Post(c.path, form)
                                                     : client().Post(c.path, c.request, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        json answer = json::parse(r->body);
        EXPECT_TRUE(answer.value("reason", "").starts_with(c.reason)) << r->body;
        EXPECT_EQ(answer.value("kind", ""), "usage");
        // Once error, kind and reason are removed, the remaining answer must equal the case's
        // fields exactly, so an extra or missing field fails the case.
        for (const char* key : {"error", "kind", "reason"}) answer.erase(key);
        EXPECT_EQ(answer, c.fields);
    }
}

// Twenty conversions at once, each with its own seed and settings, give
// the bytes each gives alone.
TEST_F(ServeTest, ManyConversionsAtOnceEachAsAlone)
{
    start();
    constexpr int COUNT = 20;
    std::vector<json> requests;
    for (int i = 0; i < COUNT; ++i)
        requests.push_back({{"convert", {"quantizer", "roller", "articulator"}},
                            {"settings", {"roller.velocityFactor=0." + std::to_string(5 + i % 4)}},
                            {"seed", 1000 + i}});
    // Each thread reads only its own request and writes only its own slot in answers, so no lock
    // is needed.
    std::vector<std::string> answers(COUNT);
    std::vector<std::thread> threads;
    for (int i = 0; i < COUNT; ++i)
        threads.emplace_back([&, i] {
            auto r = convert(requests[i]);
            // A failed connection or a refusal stores text that is not base64, so the comparison
            // below fails and prints the cause.
            if (!r)
                answers[i] = "no answer: " + httplib::to_string(r.error());
            else
                answers[i] = r->status == 200 ? json::parse(r->body)["bytes"].get<std::string>() : r->body;
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < COUNT; ++i) {
        zorp::Song alone;
        // openSong gives a value that is false on success. A new Song is opened for each request
        // because convert takes it by move.
        ASSERT_FALSE(zorp::openSong(std::span(reinterpret_cast<const uint8_t*>(song.data()), song.size()), alone));
        zorp::Request request;
        request.chain.converters = requests[i]["convert"];
        request.chain.settings = requests[i]["settings"];
        request.seed = requests[i]["seed"].get<uint32_t>();
        // The same request is run in this process, so the server's bytes must match the engine's
        // for the same seed and settings.
        zorp::Result result = zorp::convert(std::move(alone), request);
        ASSERT_FALSE(result.error) << result.error.message;
        EXPECT_EQ(answers[i], base64Encode(result.bytes)) << "conversion " << i;
    }
}

// A request without a seed gets a fresh one: the answer names it, and its
// command, which passes it back, converts the same again.
TEST_F(ServeTest, AnUnseededConversionAnswersWithItsFreshSeed)
{
    start();
    // No seed is given, so the server draws one.
    json request{{"convert", {"quantizer", "roller", "articulator"}}, {"settings", {"roller.velocityFactor=0.5"}}};
    struct Answer {
        uint32_t seed;
        std::string bytes, command;
    };
    std::vector<Answer> answers;
    for (int i = 0; i < 2; ++i) {
        auto r = convert(request);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        json answer = json::parse(r->body);
        EXPECT_TRUE(answer["seedUsed"]);
        answers.push_back({answer["seed"].get<uint32_t>(), answer["bytes"].get<std::string>(),
                           answer["command"].get<std::string>()});
    }
    // Two fresh draws in a row must differ.
    EXPECT_NE(answers[0].seed, answers[1].seed) << "two conversions in a row drew the same seed";
    for (const Answer& a : answers) {
        // The returned command must carry the drawn seed as "--seed N".
        EXPECT_NE(a.command.find("--seed " + std::to_string(a.seed)), std::string::npos) << a.command;
        json seeded = request;
        // Sending the drawn seed back must reproduce the same bytes.
        seeded["seed"] = a.seed;
        auto r = convert(seeded);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(json::parse(r->body)["bytes"], a.bytes) << "seed " << a.seed;
    }
}

TEST(WorkGate, RunsAtMostItsSlotsAndAnswersWithinItsTimeLimit)
{
    // Two slots and a 2 s limit. Six 50 ms jobs, two at a time, take about 150 ms, well within the
    // limit, so all six must get their own answer.
    WorkGate gate(2, std::chrono::milliseconds(2000));
    std::atomic<int> running = 0, most = 0;
    std::vector<std::thread> requests;
    std::atomic<int> answered = 0;
    for (int i = 0; i < 6; ++i)
        requests.emplace_back([&] {
            ApiResponse r = gate.run([&] {
                // most keeps the highest count of jobs inside run at the same time.
                most = std::max(most.load(), ++running);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                --running;
                return ApiResponse{200, "text/plain", "done"};
            });
            if (r.status == 200 && r.body == "done") ++answered;
        });
    for (std::thread& t : requests) t.join();
    EXPECT_EQ(answered, 6);
    EXPECT_LE(most, 2);

    // One slot and a 50 ms limit against a 400 ms job, so run answers 503 at the limit instead of
    // waiting for the job.
    WorkGate slow(1, std::chrono::milliseconds(50));
    ApiResponse late = slow.run([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return ApiResponse{};
    });
    EXPECT_EQ(late.status, 503);
    EXPECT_EQ(slow.running(), 1u);  // the job goes on in its slot
    EXPECT_EQ(slow.run([] { return ApiResponse{}; }).status, 503);  // and nothing else gets it meanwhile
    // drain waits for the job still in the slot, after which no slot is in use.
    slow.drain();
    EXPECT_EQ(slow.running(), 0u);
}

TEST(CommandLine, QuotedWordsReachTheProgramAsTheyWere)
{
    for (std::string word : {"song.mid", "my song.mid", "it's.mid", "$(rm -rf x)", "a\"b`c`\\d", "", "-x.mid",
                             "quantizer.startGrid=7", "ü*?[x]"}) {
        // Each word goes through the shell, quoted, as printf's argument. The output must equal
        // the word exactly, covering spaces, quotes, $( ), backquotes, backslashes, an empty word,
        // a leading dash and glob characters.
        std::string command = "printf %s " + shellQuoted(word);
        // popen runs the command through /bin/sh, so the quoting meets real shell parsing.
        FILE* shell = popen(command.c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string out;
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, shell)) out.append(buffer, n);
        pclose(shell);
        EXPECT_EQ(out, word);
    }
}

TEST(CommandLine, NamesTheOutputAfterTheInputAndTheChain)
{
    EXPECT_EQ(convertedName("song.mid", {"quantizer"}), "song-quantized.mid");
    // The Windows-style path is stripped, ".midi" is dropped, and the repeated quantizer adds no
    // second suffix, which gives "a.b-quantized-rolled.mid".
    EXPECT_EQ(convertedName("C:\\music\\a.b.midi", {"quantizer,roller", "quantizer"}), "a.b-quantized-rolled.mid");
    // "../.." leaves no usable name, so "song" is used.
    EXPECT_EQ(convertedName("../..", {"doubler"}), "song-doubled.mid");
    // Dots inside a name stay; only a MIDI file's extension goes.
    struct Case {
        const char* input;
        const char* output;
    };
    // ".kar" and upper-case ".MID" count as MIDI extensions here, while ".v2" does not. A name
    // that is only ".mid" keeps it and gets the suffix after it.
    for (const Case& c : {Case{"J.S. Bach Prelude", "J.S. Bach Prelude-quantized.mid"},
                          {"J.S. Bach Prelude.mid", "J.S. Bach Prelude-quantized.mid"},
                          {"J.S. Bach Prelude.MID", "J.S. Bach Prelude-quantized.mid"},
                          {"take 2.1.kar", "take 2.1-quantized.mid"},
                          {"song.v2", "song.v2-quantized.mid"},
                          {".mid", ".mid-quantized.mid"}})
        EXPECT_EQ(convertedName(c.input, {"quantizer"}), c.output) << c.input;
    zorp::Request request;
    request.chain.converters = {"doubler"};
    // An input or output name that starts with "-" is written as "./-a.mid", so the command line
    // does not read it as an option.
    EXPECT_EQ(convertCommand("-a.mid", "-a-doubled.mid", request, std::nullopt),
              "zorp convert ./-a.mid ./-a-doubled.mid --convert doubler");
}

}  // namespace
