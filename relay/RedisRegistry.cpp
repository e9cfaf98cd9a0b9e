/*
 * Shares waiting matches between relays through Redis, over an asynchronous hiredis connection
 * that runs on the relay's asio loop. Start opens it and sets two timers going: one renews this
 * relay's entries before their TTL ends, the other drops a silent connection. Once a PING is
 * answered, the owned entries are written again and a second connection subscribes to changes,
 * from which a local mirror is built. Lists come from the mirror while it is live and from Redis
 * otherwise; lookups ask Redis. No state is locked, so calls belong on the loop's thread.
 */
#include "relay/RedisRegistry.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <algorithm>
#include <asio.hpp>
#include <charconv>
#include <chrono>
#include <deque>
#include <unordered_map>
#include <vector>

namespace relay {

namespace net = engine::net;

namespace {

// Monotonic time for time-outs, latencies and mirror expiry. It has meaning only inside this
// process, so it is never written to Redis.
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Wall-clock time, which other relays can compare with their own: it gives createdOrder and,
// divided by 1000, the 'seen' field.
std::int64_t UnixMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Entries are hashes under PREFIX m:ID. Two sorted sets per domain, scored by
// age, say which of them a list may show: PREFIX pub:DOMAIN holds the listed
// public ones, PREFIX name:DOMAIN:NAME the listed ones of that name. Members
// whose entry has expired are swept out by the list that meets them.
//
// Every relay also keeps a mirror of the listed entries. The script that
// changes an entry tells the mirrors on the channel PREFIX changes, in the
// same step, so no change can slip by unseen; each such message carries the
// next number of the counter PREFIX seq, so a mirror sees at once when one is
// missing. PREFIX listed holds the ids of all listed entries, for the full
// copy a mirror starts from. Messages are netstrings: LENGTH:TEXT, one after
// another, the kind first.
#define TARNHOLLOW_NETSTRING "local function ns(v) v = tostring(v) return #v .. ':' .. v end\n"

// Answers 0 and changes nothing when another instance holds the id; a free or expired id is taken.
// Write fills KEYS with the entry, its public index, its name index, the listed set and the
// counter, and ARGV in the order read here, so the two must change together. A private listed
// match goes into the name index but is taken out of the public one. An unlisted entry keeps its
// hash, so Lookup still finds it, and is announced to the mirrors as a 'd'.
constexpr const char* kPublishScript = TARNHOLLOW_NETSTRING R"(
local owner = redis.call('HGET', KEYS[1], 'instance')
if owner and owner ~= ARGV[2] then return 0 end
redis.call('HSET', KEYS[1], 'name', ARGV[4], 'size', ARGV[5], 'listed', ARGV[6],
  'private', ARGV[7], 'elo', ARGV[8], 'domain', ARGV[9], 'instance', ARGV[2],
  'address', ARGV[10], 'seen', ARGV[11], 'order', ARGV[12])
redis.call('PEXPIRE', KEYS[1], ARGV[3])
if ARGV[6] == '1' and ARGV[7] == '0' then
  redis.call('ZADD', KEYS[2], ARGV[12], ARGV[1])
else
  redis.call('ZREM', KEYS[2], ARGV[1])
end
if ARGV[6] == '1' then
  redis.call('ZADD', KEYS[3], ARGV[12], ARGV[1])
else
  redis.call('ZREM', KEYS[3], ARGV[1])
end
local seq = redis.call('INCR', KEYS[5])
if ARGV[6] == '1' then
  redis.call('SADD', KEYS[4], ARGV[1])
  redis.call('PUBLISH', ARGV[13], ns('u') .. ns(seq) .. ns(ARGV[1]) .. ns(ARGV[4]) ..
    ns(ARGV[5]) .. ns(ARGV[7]) .. ns(ARGV[8]) .. ns(ARGV[9]) .. ns(ARGV[12]) .. ns(ARGV[3]))
else
  redis.call('SREM', KEYS[4], ARGV[1])
  redis.call('PUBLISH', ARGV[13], ns('d') .. ns(seq) .. ns(ARGV[1]))
end
return 1
)";

// Only the owner's own entry goes; an id another relay has taken since is
// left alone, indexes and all.
constexpr const char* kRemoveScript = TARNHOLLOW_NETSTRING R"(
if redis.call('HGET', KEYS[1], 'instance') ~= ARGV[2] then return 0 end
redis.call('ZREM', KEYS[2], ARGV[1])
redis.call('ZREM', KEYS[3], ARGV[1])
redis.call('SREM', KEYS[4], ARGV[1])
redis.call('DEL', KEYS[1])
local seq = redis.call('INCR', KEYS[5])
redis.call('PUBLISH', ARGV[3], ns('d') .. ns(seq) .. ns(ARGV[1]))
return 1
)";

// Answers the 1-based positions of the keys that are gone, so that their
// relay can write them again. The last two keys are the listed set and the
// counter; the mirrors learn which entries live on for another TTL.
constexpr const char* kRefreshScript = TARNHOLLOW_NETSTRING R"(
local missing = {}
local kept = {}
for i = 1, #KEYS - 2 do
  local key = KEYS[i]
  if redis.call('HGET', key, 'instance') == ARGV[1] then
    redis.call('HSET', key, 'seen', ARGV[2])
    redis.call('PEXPIRE', key, ARGV[3])
    kept[#kept + 1] = ns(string.sub(key, #ARGV[4] + 1))
  else
    missing[#missing + 1] = i
  end
end
if #kept > 0 then
  local seq = redis.call('INCR', KEYS[#KEYS])
  redis.call('PUBLISH', ARGV[5], ns('r') .. ns(seq) .. ns(ARGV[3]) .. table.concat(kept))
end
return missing
)";
#undef TARNHOLLOW_NETSTRING

// The full copy a mirror starts from: the counter, then id, name, size,
// private, elo, domain, order and the time left in ms of each listed entry,
// all in one step so that the counter says exactly which changes it holds.
constexpr const char* kSnapshotScript = R"(
local out = {redis.call('GET', KEYS[2]) or '0'}
for _, id in ipairs(redis.call('SMEMBERS', KEYS[1])) do
  local key = ARGV[1] .. id
  local e = redis.call('HMGET', key, 'name', 'size', 'listed', 'private', 'elo', 'domain',
    'order')
  local left = redis.call('PTTL', key)
  if not e[1] or e[3] ~= '1' or left <= 0 then
    redis.call('SREM', KEYS[1], id)
  else
    for _, v in ipairs({id, e[1], e[2], e[4], e[5], e[6], e[7], tostring(left)}) do
      out[#out + 1] = v
    end
  end
end
return out
)";

// The same rules as the in-memory registry: listed, same domain, a private
// match only under its exact name, nearest Elo first when one is asked for,
// then the oldest; one page of id, name, size, elo quadruples.
constexpr const char* kListScript = R"(
local prefix, domain, filter = ARGV[1], ARGV[2], ARGV[3]
local target, page, size = tonumber(ARGV[4]), tonumber(ARGV[5]), tonumber(ARGV[6])
local found = {}
for _, id in ipairs(redis.call('ZRANGE', KEYS[1], 0, -1)) do
  local e = redis.call('HMGET', prefix .. id, 'name', 'size', 'listed', 'private', 'elo',
    'domain', 'order')
  if not e[1] then
    redis.call('ZREM', KEYS[1], id)
  elseif e[3] == '1' and e[6] == domain then
    local named = filter ~= '' and e[1] == filter
    local shown
    if e[4] == '1' then shown = named else shown = (filter == '' or named) end
    if shown then
      found[#found + 1] = {id, e[1], e[2], tonumber(e[5]), tonumber(e[7]), tonumber(id)}
    end
  end
end
table.sort(found, function(a, b)
  if target ~= 0 then
    local da, db = math.abs(a[4] - target), math.abs(b[4] - target)
    if da ~= db then return da < db end
  end
  if a[5] ~= b[5] then return a[5] < b[5] end
  return a[6] < b[6]
end)
local out = {}
for i = page * size + 1, math.min(#found, page * size + size) do
  local f = found[i]
  out[#out + 1] = f[1]
  out[#out + 1] = f[2]
  out[#out + 1] = f[3]
  out[#out + 1] = tostring(f[4])
end
return out
)";

// Reads the whole text as one number or gives nothing. "12" gives 12; "", "12x", a value too large
// for Int and "-5" for an unsigned Int all give nullopt.
template <typename Int>
std::optional<Int> ToInt(std::string_view text) {
    Int value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The text of a string, status or error reply, and an empty view for null, nil, integers and
// arrays. The view points into the reply, which hiredis frees after the callback, so whatever must
// live longer has to be copied.
std::string_view Str(const redisReply* reply) {
    return reply != nullptr &&
                   (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS ||
                    reply->type == REDIS_REPLY_ERROR)
               ? std::string_view(reply->str, reply->len)
               : std::string_view();
}

// Waits on the socket hiredis opened for readiness on the relay's loop and
// hands each to hiredis.
struct Watcher : std::enable_shared_from_this<Watcher> {
    // hiredis opened the socket and keeps owning it; the descriptor here only borrows it until
    // Cleanup.
    Watcher(asio::io_context& loop, int fd, redisAsyncContext* owner)
        : descriptor(loop, fd), context(owner) {}

    // Keeps at most one read wait outstanding. wantRead is what hiredis asks for, readArmed
    // whether a wait is already under way; an asio wait fires once, so the handler arms the next
    // one itself.
    void ArmRead() {
        if (context == nullptr || !wantRead || readArmed) {
            return;
        }
        readArmed = true;
        // The handler holds a share of the watcher, since Cleanup may drop the holder's share
        // while the wait is still pending.
        descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                              [self = shared_from_this()](const asio::error_code& error) {
                                  self->readArmed = false;
                                  // DelRead does not cancel a wait, it only lowers wantRead, so
                                  // the flag is checked again when the wait ends. The context is
                                  // null once hiredis has freed it.
                                  if (error || self->context == nullptr || !self->wantRead) {
                                      return;
                                  }
                                  // This may run reply callbacks that free the context. Cleanup
                                  // then clears the pointer, and ArmRead below returns without
                                  // touching it.
                                  redisAsyncHandleRead(self->context);
                                  self->ArmRead();
                              });
    }
    // The same scheme for writing. hiredis withdraws its wish through DelWrite once its output
    // buffer is empty; without that a writable socket would wake the loop again and again.
    void ArmWrite() {
        if (context == nullptr || !wantWrite || writeArmed) {
            return;
        }
        writeArmed = true;
        descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                              [self = shared_from_this()](const asio::error_code& error) {
                                  self->writeArmed = false;
                                  if (error || self->context == nullptr || !self->wantWrite) {
                                      return;
                                  }
                                  redisAsyncHandleWrite(self->context);
                                  self->ArmWrite();
                              });
    }

    // hiredis carries a single void pointer, so it points to a shared_ptr on the heap, made in
    // Open and deleted in Cleanup.
    static Watcher& Of(void* data) { return **static_cast<std::shared_ptr<Watcher>*>(data); }
    static void AddRead(void* data) {
        Of(data).wantRead = true;
        Of(data).ArmRead();
    }
    static void DelRead(void* data) { Of(data).wantRead = false; }
    static void AddWrite(void* data) {
        Of(data).wantWrite = true;
        Of(data).ArmWrite();
    }
    static void DelWrite(void* data) { Of(data).wantWrite = false; }
    // hiredis is freeing the context and closes the socket itself.
    static void Cleanup(void* data) {
        auto* holder = static_cast<std::shared_ptr<Watcher>*>(data);
        Watcher& watcher = **holder;
        watcher.context = nullptr;
        watcher.wantRead = watcher.wantWrite = false;
        // release gives the socket back without closing it. Were the descriptor to close it as
        // well, the second close could hit a number already reused for another socket. Waits still
        // pending end with an error.
        watcher.descriptor.release();
        // Drops hiredis's share only; the watcher itself lives on until its pending handlers have
        // run.
        delete holder;
    }

    asio::posix::stream_descriptor descriptor;
    redisAsyncContext* context;
    bool wantRead = false;
    bool wantWrite = false;
    bool readArmed = false;
    bool writeArmed = false;
};

}  // namespace

// An empty socketPath is what marks a TCP target; Open makes the same choice.
std::string RedisTarget::Describe() const {
    return socketPath.empty() ? "redis://" + host + ":" + std::to_string(port)
                              : "unix://" + socketPath;
}

std::optional<RedisTarget> ParseRedisTarget(std::string_view text, std::string& error) {
    RedisTarget target;
    if (text.rfind("redis://", 0) == 0) {
        const auto address = ParseHostPort(text.substr(8));
        if (!address) {
            error = "'" + std::string(text) + "' is not redis://HOST:PORT";
            return std::nullopt;
        }
        target.host = address->host;
        target.port = address->port;
        return target;
    }
    std::string_view path = text;
    if (path.rfind("unix://", 0) == 0) {
        path = path.substr(7);
    }
    if (path.empty() || path.front() != '/' || path.size() > 100) {
        error = "'" + std::string(text) +
                "' is neither redis://HOST:PORT nor an absolute unix socket path";
        return std::nullopt;
    }
    target.socketPath = std::string(path);
    return target;
}

// Holds the connections, timers and tables behind RedisRegistry. Two hiredis contexts are in use:
// `context` carries commands, `subscriber` only the change channel. The mirror depends on the main
// connection, so losing that one stops both, while losing the subscriber leaves commands working.
struct RedisRegistry::Impl {
    // Off: lists ask Redis. Loading: subscribed, the full copy is awaited and
    // changes wait for it. Live: lists are answered from the mirror.
    enum class MirrorState { Off, Loading, Live };
    // An entry as the mirror holds it. expiresMs is on this process's steady clock, worked out
    // from the time left at the moment the change or copy arrived.
    struct Mirrored {
        RegistryEntry entry;
        std::int64_t expiresMs = 0;
    };
    // One command under way. It is allocated by Command, handed to hiredis as callback data and
    // deleted by OnReply; the pending queue merely points to it.
    struct Pending {
        Impl* impl;
        std::function<void(const redisReply*)> done;
        std::int64_t sentMs;
    };
    // An entry this relay published and has not removed. It stays here through an outage, so that
    // it can be written again.
    struct Own {
        RegistryEntry entry;
        // Redis has answered its first write.
        bool confirmed = false;
    };

    Impl(asio::io_context& loop, RedisRegistryOptions o, LogFn logFn)
        : io(loop),
          options(std::move(o)),
          log(std::move(logFn)),
          retryTimer(io),
          refreshTimer(io),
          watchdog(io),
          drainTimer(io),
          mirrorTimer(io),
          retryMs(options.minRetryMs) {}

    ~Impl() {
        // Set first: the frees below still run the callbacks of waiting commands, and closing
        // makes OnReply delete them without calling their done functions.
        closing = true;
        retryTimer.cancel();
        refreshTimer.cancel();
        watchdog.cancel();
        drainTimer.cancel();
        mirrorTimer.cancel();
        StopMirror();
        if (context != nullptr) {
            redisAsyncContext* c = context;
            // Cleared before the free, because hiredis may call OnDisconnect from inside it; with
            // the pointer gone that callback finds nothing to react to.
            context = nullptr;
            redisAsyncFree(c);
        }
    }

    // The keys follow the layout described above the scripts. With prefix "t:", id 12 gives
    // "t:m:12". The refresh script cuts "t:m:" off again to get the id.
    std::string Key(std::uint32_t id) const {
        return options.keyPrefix + "m:" + std::to_string(id);
    }
    std::string PublicIndex(std::uint32_t domain) const {
        return options.keyPrefix + "pub:" + std::to_string(domain);
    }
    // The domain is all digits and comes first, so a name containing colons cannot be mistaken for
    // another domain: domain 3 and name "a:b" give "name:3:a:b" after the prefix.
    std::string NameIndex(std::uint32_t domain, const std::string& name) const {
        return options.keyPrefix + "name:" + std::to_string(domain) + ":" + name;
    }

    std::string ListedSet() const { return options.keyPrefix + "listed"; }
    std::string Counter() const { return options.keyPrefix + "seq"; }
    std::string Channel() const { return options.keyPrefix + "changes"; }

    // A connection on the relay's loop, or nothing with `why`.
    redisAsyncContext* Open(std::string& why) {
        const RedisTarget& t = options.target;
        // Neither call waits for the connection; a refusal by the server arrives later through
        // OnConnect.
        redisAsyncContext* c = t.socketPath.empty() ? redisAsyncConnect(t.host.c_str(), t.port)
                                                    : redisAsyncConnectUnix(t.socketPath.c_str());
        // hiredis may return a context that already carries an error. Its text has to be copied
        // before the context is freed.
        if (c == nullptr || c->err != 0) {
            why = c != nullptr ? c->errstr : "out of memory";
            if (c != nullptr) {
                redisAsyncFree(c);
            }
            return nullptr;
        }
        // The static callbacks find their way back to this object through c->data.
        c->data = this;
        auto* holder = new std::shared_ptr<Watcher>(std::make_shared<Watcher>(io, c->c.fd, c));
        // The event hooks must be in place before the connect callback is set, since setting that
        // one makes hiredis ask for write events, by which it learns that the socket has
        // connected.
        c->ev.data = holder;
        c->ev.addRead = &Watcher::AddRead;
        c->ev.delRead = &Watcher::DelRead;
        c->ev.addWrite = &Watcher::AddWrite;
        c->ev.delWrite = &Watcher::DelWrite;
        c->ev.cleanup = &Watcher::Cleanup;
        redisAsyncSetConnectCallback(c, &Impl::OnConnect);
        redisAsyncSetDisconnectCallback(c, &Impl::OnDisconnect);
        return c;
    }

    // Opens the main connection. `ready` stays false until the PING is answered, so Reachable does
    // not report a connection that is merely open.
    void Connect() {
        if (closing) {
            return;
        }
        std::string why;
        redisAsyncContext* c = Open(why);
        if (c == nullptr) {
            Lost(why);
            return;
        }
        context = c;
        ready = false;
        // Starts the watchdog's clock for an attempt that never becomes ready.
        connectStartedMs = SteadyMs();
        // The connection completes with its first command.
        Command({"PING"}, [this](const redisReply* reply) {
            // Any other answer, such as an error, leaves ready false, and the watchdog drops the
            // connection after commandTimeoutMs.
            if (reply == nullptr || Str(reply) != "PONG") {
                return;
            }
            ready = true;
            // Only a working connection resets the delay; one that opens but never answers keeps
            // backing off.
            retryMs = options.minRetryMs;
            log(LogLevel::Info, "match registry at " + options.target.Describe() +
                                    (wasDown ? " reachable again" : " reachable"));
            wasDown = false;
            // Sent ahead of the writes on the same connection, so digests remembered from before a
            // restart are loaded again by the time Redis reaches a script called by digest.
            LoadScripts();
            // What was written before may have expired or been lost with a
            // restarted Redis: write it all again.
            for (auto& [id, own] : owned) {
                Write(own.entry, nullptr);
            }
            // Needs ready to be true already, or StartMirror would return at once.
            StartMirror();
        });
    }

    // Only failures matter here; success is declared by the PONG. Which pointer matches c tells
    // the main connection from the subscriber.
    static void OnConnect(const redisAsyncContext* c, int status) {
        auto* impl = static_cast<Impl*>(c->data);
        if (status != REDIS_OK && impl->context == c) {
            // hiredis frees the context after this.
            impl->context = nullptr;
            const std::string why = c->errstr;
            // Posted rather than called, so that the state change and any reconnect happen after
            // hiredis has finished with this context.
            asio::post(impl->io, [impl, why] { impl->Lost(why); });
        } else if (status != REDIS_OK && impl->subscriber == c) {
            impl->subscriber = nullptr;
            const std::string why = c->errstr;
            asio::post(impl->io, [impl, why] { impl->MirrorLost(why); });
        }
    }

    // Reacts to a connection that ended by itself. When this code closes one, it clears the
    // pointer first, so neither branch matches and no retry is started twice.
    static void OnDisconnect(const redisAsyncContext* c, int) {
        auto* impl = static_cast<Impl*>(c->data);
        if (impl->context == c) {
            impl->context = nullptr;
            const std::string why = c->err != 0 ? c->errstr : "connection closed";
            asio::post(impl->io, [impl, why] { impl->Lost(why); });
        } else if (impl->subscriber == c) {
            impl->subscriber = nullptr;
            const std::string why = c->err != 0 ? c->errstr : "connection closed";
            asio::post(impl->io, [impl, why] { impl->MirrorLost(why); });
        }
    }

    // The single callback for commands on the main connection. A null reply means the connection
    // ended before an answer came, and it is passed on to done, which has to handle it.
    static void OnReply(redisAsyncContext*, void* reply, void* data) {
        auto* pending = static_cast<Pending*>(data);
        Impl* impl = pending->impl;
        auto& queue = impl->pending;
        // Taken out of the queue before done runs, so that the watchdog and Drain no longer count
        // this command as waiting.
        if (auto it = std::find(queue.begin(), queue.end(), pending); it != queue.end()) {
            queue.erase(it);
        }
        // Only answered commands give a latency sample; a lost connection would otherwise distort
        // the percentiles.
        if (reply != nullptr) {
            impl->latencies.push_back(static_cast<double>(SteadyMs() - pending->sentMs));
        }
        // During destruction the callers' functions are not run, but the record is still deleted
        // below.
        if (!impl->closing && pending->done) {
            pending->done(static_cast<const redisReply*>(reply));
        }
        delete pending;
    }

    // Gives up on the connection: every waiting command answers as failed.
    void Drop(const std::string& why) {
        if (context == nullptr) {
            return;
        }
        redisAsyncContext* c = context;
        // With the pointer cleared, a command issued from one of the failing callbacks returns
        // false instead of entering the context being freed, and OnDisconnect does not report the
        // loss a second time.
        context = nullptr;
        redisAsyncFree(c);
        Lost(why);
    }

    // The common path for a failed attempt and a lost connection. It expects `context` to be null
    // already, stops the mirror, which needs the main connection for its copies, and schedules the
    // next attempt.
    void Lost(const std::string& why) {
        if (closing) {
            return;
        }
        ready = false;
        lastError = why;
        StopMirror();
        // Leaves one retry at a time, even if a previous one was still scheduled.
        retryTimer.cancel();
        const std::string line = "match registry at " + options.target.Describe() +
                                 " unreachable: " + why + "; retrying in " +
                                 std::to_string(retryMs) + " ms";
        // The first loss is logged as an error and the repeated failures after it as warnings,
        // until a PONG clears wasDown.
        if (!wasDown) {
            log(LogLevel::Error, line);
        } else {
            log(LogLevel::Warn, line);
        }
        wasDown = true;
        retryTimer.expires_after(std::chrono::milliseconds(retryMs));
        retryTimer.async_wait([this](const asio::error_code& error) {
            // A connection opened in the meantime is kept.
            if (!error && context == nullptr) {
                Connect();
            }
        });
        // Doubles the wait for the next failure up to the limit. With a minimum of 250 and a
        // maximum of 1000 the waits are 250, 500, 1000, 1000 ms.
        retryMs = std::min(retryMs * 2, options.maxRetryMs);
    }

    // Sends one command. True means done will be called later, with null if the connection ends
    // first; false means it will not be called at all, so the caller has to report the failure
    // itself. A command may be sent before `ready`, as the PING is; hiredis holds it until the
    // socket connects.
    bool Command(const std::vector<std::string>& args,
                 std::function<void(const redisReply*)> done) {
        if (context == nullptr) {
            return false;
        }
        std::vector<const char*> argv;
        std::vector<std::size_t> lengths;
        for (const std::string& arg : args) {
            // The pointers into args need to last only for the call below, as hiredis copies the
            // command into its output buffer. Explicit lengths let names contain spaces or zero
            // bytes.
            argv.push_back(arg.data());
            lengths.push_back(arg.size());
        }
        auto* command = new Pending{this, std::move(done), SteadyMs()};
        // New commands go to the back, so the front is the oldest and the watchdog needs to look
        // at that one alone.
        pending.push_back(command);
        if (redisAsyncCommandArgv(context, &Impl::OnReply, command, static_cast<int>(argv.size()),
                                  argv.data(), lengths.data()) != REDIS_OK) {
            // hiredis did not take the command, so OnReply will not run for it: the record just
            // added is removed and deleted here.
            pending.pop_back();
            delete command;
            return false;
        }
        return true;
    }

    // A script by its digest once Redis has it, by its text until then and
    // whenever Redis has forgotten it (a restart).
    bool Script(const char* body, const std::vector<std::string>& rest,
                std::function<void(const redisReply*)> done) {
        // Puts the command and the script or digest in front of the shared arguments. It refers to
        // rest, so it is used only before Script returns.
        auto withHead = [&rest](std::string first, std::string second) {
            std::vector<std::string> args = {std::move(first), std::move(second)};
            args.insert(args.end(), rest.begin(), rest.end());
            return args;
        };
        // digests is keyed by the address of the script text, not its content, so callers must
        // pass one of the script constants.
        const auto sha = digests.find(body);
        if (sha == digests.end()) {
            return Command(withHead("EVAL", body), std::move(done));
        }
        // The full EVAL form is built now and kept with the callback, since rest may be gone when
        // the answer arrives.
        return Command(withHead("EVALSHA", sha->second),
                       [this, body, args = withHead("EVAL", body),
                        done = std::move(done)](const redisReply* reply) {
                           if (reply != nullptr && reply->type == REDIS_REPLY_ERROR &&
                               Str(reply).rfind("NOSCRIPT", 0) == 0) {
                               // Forgetting the digest makes later calls send the text too. EVAL
                               // also makes Redis cache the script again, but the digest stays
                               // unknown here until the next LoadScripts.
                               digests.erase(body);
                               // The first send had already returned true, so a failed second one
                               // must be reported through done, not by a return value.
                               if (!Command(args, done) && done) {
                                   done(nullptr);
                               }
                               return;
                           }
                           if (done) {
                               done(reply);
                           }
                       });
    }

    // Redis answers each SCRIPT LOAD with the digest to use in EVALSHA. If a load fails, no digest
    // is stored and Script goes on sending the full text.
    void LoadScripts() {
        for (const char* body :
             {kPublishScript, kRemoveScript, kRefreshScript, kListScript, kSnapshotScript}) {
            Command({"SCRIPT", "LOAD", body}, [this, body](const redisReply* reply) {
                if (reply != nullptr && reply->type == REDIS_REPLY_STRING) {
                    digests[body] = std::string(Str(reply));
                }
            });
        }
    }

    // Carries the reason of the last loss, which may be empty if nothing has failed yet.
    std::string Unreachable() const {
        return "the match registry cannot be reached" +
               (lastError.empty() ? std::string() : " (" + lastError + ")");
    }

    // Sends one entry through the publish script and sorts the answer into Ok, Taken or
    // Unreachable. It serves new publications, the rewrite after a reconnect and the repair of
    // entries a refresh found missing. The last two pass no callback.
    void Write(const RegistryEntry& entry, PublishDone done) {
        // The leading "5" tells Redis how many of the following arguments are KEYS; the rest
        // become ARGV[1] to ARGV[13]. Adding a key means changing this number and the script's
        // indexes together.
        const std::vector<std::string> args = {"5",
                                               Key(entry.id),
                                               PublicIndex(entry.domain),
                                               NameIndex(entry.domain, entry.name),
                                               ListedSet(),
                                               Counter(),
                                               std::to_string(entry.id),
                                               options.instanceId,
                                               std::to_string(options.ttlMs),
                                               entry.name,
                                               std::to_string(entry.size),
                                               entry.listed ? "1" : "0",
                                               entry.isPrivate ? "1" : "0",
                                               std::to_string(entry.elo),
                                               std::to_string(entry.domain),
                                               entry.address,
                                               std::to_string(UnixMicros() / 1000),
                                               std::to_string(entry.createdOrder),
                                               Channel()};
        const std::uint32_t id = entry.id;
        const bool sent = Script(kPublishScript, args, [this, id, done](const redisReply* reply) {
            // Looked up when the answer arrives, not captured, because Remove may have erased the
            // entry in the meantime.
            auto own = owned.find(id);
            RegistryResult result = RegistryResult::Ok;
            std::string why;
            if (reply == nullptr) {
                result = RegistryResult::Unreachable;
                why = Unreachable();
            } else if (reply->type == REDIS_REPLY_INTEGER && reply->integer == 0) {
                result = RegistryResult::Taken;
                why = "the id is taken";
            } else if (reply->type != REDIS_REPLY_INTEGER) {
                result = RegistryResult::Unreachable;
                why = "the match registry refused the write: " + std::string(Str(reply));
                log(LogLevel::Error, why);
            }
            // A failed write stays ours: it is written again once Redis is
            // back, unless its relay removes it first.
            if (own != owned.end()) {
                if (result == RegistryResult::Ok) {
                    own->second.confirmed = true;
                } else if (result == RegistryResult::Taken) {
                    // The id belongs to another relay now, so it must not be refreshed or written
                    // again from here.
                    owned.erase(own);
                }
            }
            if (done) {
                done(result, why);
            }
        });
        if (!sent) {
            // Here done runs inside the call. The entry stays in `owned` and goes out with the
            // rewrite after the next connection.
            if (done) {
                done(RegistryResult::Unreachable, Unreachable());
            }
        }
    }

    // How stale the mirror can be. While live it lags Redis by one delivery
    // on the channel, well under a millisecond on one network, and it has
    // every change in order: a missed one shows as a gap in the counter and
    // the full copy is loaded again. A relay that dies unlisting nothing
    // leaves its entries until their TTL runs out, here as in Redis. Should
    // the subscription die without a word, nothing is heard, not even this
    // relay's own heartbeat, and the mirror is dropped after a TTL; entries
    // not refreshed meanwhile have expired by then anyway. So a list may at
    // worst show a match that has just filled or gone, and the join, which
    // always asks Redis, refuses it as it would any match gone since the list.
    void StartMirror() {
        // Safe to call more than once: an existing subscriber is kept. Without a ready main
        // connection there is no way to fetch the full copy, and the next PONG calls this again.
        if (closing || subscriber != nullptr || context == nullptr || !ready) {
            return;
        }
        std::string why;
        subscriber = Open(why);
        if (subscriber == nullptr) {
            MirrorLost(why);
            return;
        }
        // The order is subscribe first, copy second. Were the copy taken first, a change made
        // between the two would be in neither.
        mirror = MirrorState::Loading;
        mirrorStartedMs = SteadyMs();
        mirrorWaiting.clear();
        mirrored.clear();
        const std::string channel = Channel();
        const char* argv[] = {"SUBSCRIBE", channel.data()};
        // 9 is the length of the word SUBSCRIBE.
        const std::size_t lengths[] = {9, channel.size()};
        // Sent directly instead of through Command: this callback runs for each message, while
        // OnReply deletes its record after one answer.
        if (redisAsyncCommandArgv(subscriber, &Impl::OnChannel, this, 2, argv, lengths) !=
            REDIS_OK) {
            DropMirror("the subscription could not be sent");
        }
    }

    // Lists go back to Redis; no reconnect.
    void StopMirror() {
        // Leaving Live first sends the next lists to Redis; the entries can then be cleared.
        mirror = MirrorState::Off;
        mirrored.clear();
        mirrorWaiting.clear();
        if (subscriber != nullptr) {
            redisAsyncContext* c = subscriber;
            // Cleared before the free, so that OnDisconnect does not take this for a loss and
            // schedule a restart.
            subscriber = nullptr;
            redisAsyncFree(c);
        }
    }

    // For faults this side detects. StopMirror closes quietly, so the restart has to be asked for
    // separately.
    void DropMirror(const std::string& why) {
        StopMirror();
        MirrorLost(why);
    }

    // The subscription is gone: lists ask Redis until it is back.
    void MirrorLost(const std::string& why) {
        StopMirror();
        if (closing || context == nullptr || !ready) {
            return;  // the main connection's return starts it again
        }
        log(LogLevel::Warn, "list mirror stopped: " + why + "; lists ask Redis meanwhile");
        // The mirror retries at a fixed pace, without the doubling of the main connection, as its
        // retries happen only while Redis is answering.
        mirrorTimer.expires_after(std::chrono::milliseconds(options.minRetryMs));
        mirrorTimer.async_wait([this](const asio::error_code& error) {
            if (!error) {
                StartMirror();
            }
        });
    }

    // Receives everything on the subscriber connection. Redis sends arrays of three there: the
    // kind, the channel, and either the subscription count or the message text.
    static void OnChannel(redisAsyncContext* c, void* reply, void* data) {
        auto* impl = static_cast<Impl*>(data);
        const auto* r = static_cast<const redisReply*>(reply);
        // hiredis also calls this with a null reply when the connection is freed, and StopMirror
        // has by then cleared subscriber, so such a call changes nothing.
        if (r == nullptr || impl->closing || impl->subscriber != c ||
            r->type != REDIS_REPLY_ARRAY || r->elements != 3) {
            return;
        }
        const std::string_view kind = Str(r->element[0]);
        // Any message counts as a sign of life, heartbeats included; the watchdog measures silence
        // from here.
        impl->mirrorHeardMs = SteadyMs();
        // Only now is the subscription in force, so from this point no change can be missed while
        // the copy is fetched.
        if (kind == "subscribe") {
            impl->LoadMirror();
        } else if (kind == "message") {
            impl->Heard(std::string(Str(r->element[2])));
        }
    }

    // Loads the full copy; changes heard meanwhile wait and are applied after.
    void LoadMirror() {
        // Also entered from Live after a gap. Lists then ask Redis until the new copy is in, while
        // the subscription stays open and its messages wait.
        mirror = MirrorState::Loading;
        mirrorStartedMs = SteadyMs();
        // Goes over the main connection, since a subscribed one does not take ordinary commands.
        const bool sent =
            Script(kSnapshotScript, {"2", ListedSet(), Counter(), options.keyPrefix + "m:"},
                   [this](const redisReply* reply) { Loaded(reply); });
        if (!sent) {
            DropMirror("the full copy could not be asked for");
        }
    }

    void Loaded(const redisReply* reply) {
        // A late answer, after the mirror was stopped, has nothing to fill.
        if (mirror != MirrorState::Loading || subscriber == nullptr) {
            return;
        }
        // The copy is the counter followed by eight fields per entry, so two entries make 1 + 2 *
        // 8 = 17 elements. A null reply lands here as well.
        if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY || reply->elements < 1 ||
            (reply->elements - 1) % 8 != 0) {
            DropMirror("a malformed full copy");
            return;
        }
        const auto seq = ToInt<std::uint64_t>(Str(reply->element[0]));
        if (!seq) {
            DropMirror("a malformed counter in the full copy");
            return;
        }
        // The times left are counted from the arrival of the answer, on the local clock, so the
        // clocks of Redis and this machine need not agree.
        const std::int64_t now = SteadyMs();
        mirrored.clear();
        for (std::size_t i = 1; i + 7 < reply->elements; i += 8) {
            std::vector<std::string_view> fields;
            for (std::size_t f = 0; f < 8; ++f) {
                fields.push_back(Str(reply->element[i + f]));
            }
            Mirrored item;
            // An entry that does not parse is left out on its own; the rest of the copy is still
            // used.
            if (ParseEntry(fields, item.entry)) {
                if (const auto left = ToInt<std::int64_t>(fields[7]); left && *left > 0) {
                    item.expiresMs = now + *left;
                    mirrored[item.entry.id] = std::move(item);
                }
            }
        }
        // The script read the counter and the entries in one step, so changes numbered up to this
        // value are contained and the next one expected is seq + 1.
        mirrorSeq = *seq;
        mirror = MirrorState::Live;
        mirrorHeardMs = now;
        // Moved out first, because applying a message may start another load, which clears
        // mirrorWaiting.
        std::vector<std::string> waiting = std::move(mirrorWaiting);
        mirrorWaiting.clear();
        for (const std::string& message : waiting) {
            // If a message reveals a gap or is malformed, the mirror is no longer Live and the
            // remaining ones are skipped: they were heard before the new copy is taken, which will
            // contain them.
            if (mirror == MirrorState::Live) {
                Apply(message, true);
            }
        }
    }

    // While Off, messages are dropped; the copy of the next start covers them.
    void Heard(std::string message) {
        if (mirror == MirrorState::Loading) {
            mirrorWaiting.push_back(std::move(message));
        } else if (mirror == MirrorState::Live) {
            Apply(message, false);
        }
    }

    // id, name, size, private, elo, domain, order: checked like anything
    // else another relay wrote.
    static bool ParseEntry(const std::vector<std::string_view>& f, RegistryEntry& entry) {
        // Expects at least seven fields and ignores further ones, such as the time left in the
        // full copy. `entry` is written only after all checks pass, so a refused one leaves it
        // untouched.
        const auto id = ToInt<std::uint32_t>(f[0]);
        const auto size = ToInt<std::uint32_t>(f[2]);
        const auto elo = ToInt<std::int32_t>(f[4]);
        const auto domain = ToInt<std::uint32_t>(f[5]);
        const auto order = ToInt<std::uint64_t>(f[6]);
        if (!id || !size || !elo || !domain || !order || f[1].empty() ||
            f[1].size() > net::kMaxMatchNameBytes || (f[3] != "0" && f[3] != "1")) {
            return false;
        }
        entry.id = *id;
        entry.name = std::string(f[1]);
        entry.size = *size;
        // Listing is not among the fields: the copy script and the 'u' message carry only listed
        // entries.
        entry.listed = true;
        entry.isPrivate = f[3] == "1";
        entry.elo = *elo;
        entry.domain = *domain;
        entry.createdOrder = *order;
        return true;
    }

    // `catchingUp`: a change heard before the full copy, which may hold it already.
    void Apply(const std::string& message, bool catchingUp) {
        std::vector<std::string_view> f;
        std::string_view rest = message;
        // Takes the netstrings apart one by one. "1:d2:413:123" becomes "d", "41" and "123": kind
        // d, change 41, id 123. Since the lengths say where a field ends, a name may contain
        // digits and colons.
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto length = colon == std::string_view::npos
                                    ? std::nullopt
                                    : ToInt<std::size_t>(rest.substr(0, colon));
            // The missing length is tested first, so the subtraction is not reached when no colon
            // was found.
            if (!length || *length > rest.size() - colon - 1) {
                DropMirror("a malformed change on the channel");
                return;
            }
            f.push_back(rest.substr(colon + 1, *length));
            rest.remove_prefix(colon + 1 + *length);
        }
        // A heartbeat carries no change number, so it must be let go before the number is checked.
        // OnChannel has already noted the time.
        if (!f.empty() && f[0] == "h") {
            return;
        }
        const auto seq = f.size() >= 2 ? ToInt<std::uint64_t>(f[1]) : std::nullopt;
        if (!seq) {
            DropMirror("a change without its number on the channel");
            return;
        }
        // With a copy taken at 40, waiting changes 39 and 40 are passed over and 41 is the first
        // to be applied.
        if (catchingUp && *seq <= mirrorSeq) {
            return;
        }
        // Any number but the next one means the mirror cannot be trusted. Holding 41 and hearing
        // 44 shows that 42 and 43 were missed. A lower number, as after a counter that began anew,
        // reloads too.
        if (*seq != mirrorSeq + 1) {
            log(LogLevel::Warn, "list mirror missed changes " + std::to_string(mirrorSeq + 1) +
                                    " to " + std::to_string(*seq - 1) + "; loading it again");
            mirrorWaiting.clear();
            LoadMirror();
            return;
        }
        // Counted before the content is looked at, so a change that is ignored below does not look
        // like a gap later.
        mirrorSeq = *seq;
        const std::int64_t now = SteadyMs();
        // Ten fields: the kind, the number, the seven ParseEntry reads at positions 2 to 8, and
        // the TTL at 9.
        if (f[0] == "u" && f.size() == 10) {
            // id, name, size, private, elo, domain, order, ttl
            const std::vector<std::string_view> fields(f.begin() + 2, f.begin() + 9);
            Mirrored item;
            const auto ttl = ToInt<std::int64_t>(f[9]);
            if (ParseEntry(fields, item.entry) && ttl && *ttl > 0) {
                item.expiresMs = now + *ttl;
                mirrored[item.entry.id] = std::move(item);
            } else if (const auto id = ToInt<std::uint32_t>(f[2])) {
                // An update that cannot be used still says the old version is out of date, so that
                // one is removed rather than shown further.
                mirrored.erase(*id);
            }
        } else if (f[0] == "d" && f.size() == 3) {
            // Sent for removed and for unlisted entries alike; an id the mirror does not hold is
            // no error.
            if (const auto id = ToInt<std::uint32_t>(f[2])) {
                mirrored.erase(*id);
            }
        } else if (f[0] == "r" && f.size() >= 3) {
            // Position 2 is the new TTL and the ids follow. They include unlisted entries, which
            // the mirror does not hold and so passes over. A bad TTL leaves the expiry times as
            // they were.
            const auto ttl = ToInt<std::int64_t>(f[2]);
            for (std::size_t i = 3; ttl && *ttl > 0 && i < f.size(); ++i) {
                const auto id = ToInt<std::uint32_t>(f[i]);
                if (auto it = id ? mirrored.find(*id) : mirrored.end(); it != mirrored.end()) {
                    it->second.expiresMs = now + *ttl;
                }
            }
        } else {
            log(LogLevel::Warn, "list mirror: an unknown change on the channel, ignored");
        }
    }

    // A list answered from the mirror, by the shared rules; expired entries go.
    std::vector<net::MatchEntry> ListMirror(const net::ListRequestMessage& request) {
        const std::int64_t now = SteadyMs();
        std::vector<const RegistryEntry*> shown;
        // Expiry sends no message on the channel, so this pass is where entries of a relay that
        // has died disappear from the mirror.
        for (auto it = mirrored.begin(); it != mirrored.end();) {
            if (it->second.expiresMs <= now) {
                it = mirrored.erase(it);
                continue;
            }
            if (ListShows(it->second.entry, request)) {
                // Pointers into an unordered_map stay valid when other elements are erased, so the
                // sweep can go on while they are collected.
                shown.push_back(&it->second.entry);
            }
            ++it;
        }
        return ListPage(std::move(shown), request);
    }

    // A loop that schedules itself: each round sends a heartbeat, renews the TTL of the confirmed
    // entries and writes again those Redis no longer has under this instance.
    void Refresh() {
        // A third of the TTL leaves room for a failed round: with 9000 ms an entry is renewed
        // every 3000 ms. Below a TTL of 150 ms the interval stays at 50 ms.
        refreshTimer.expires_after(
            std::chrono::milliseconds(std::max<std::int64_t>(50, options.ttlMs / 3)));
        refreshTimer.async_wait([this](const asio::error_code& error) {
            if (error || closing) {
                return;
            }
            // When Redis is away the round is skipped. The heartbeat below is a netstring pair, so
            // instance "ab" sends "1:h2:ab"; it does not raise the counter.
            if (context != nullptr && ready) {
                // Every relay speaks on the channel now and then, so a mirror
                // that hears nothing for a TTL knows its subscription is dead.
                Command(
                    {"PUBLISH", Channel(),
                     "1:h" + std::to_string(options.instanceId.size()) + ":" + options.instanceId},
                    nullptr);
                std::vector<std::uint32_t> ids;
                for (const auto& [id, own] : owned) {
                    // An entry whose first write is unanswered is left to that write's own
                    // callback or to the rewrite on reconnect.
                    if (own.confirmed) {
                        ids.push_back(id);
                    }
                }
                constexpr std::size_t kChunk = 500;
                // Redis runs nothing else during a script, so the ids are split up to keep each
                // run short: 1200 ids go out as 500, 500 and 200.
                for (std::size_t at = 0; at < ids.size(); at += kChunk) {
                    std::vector<std::uint32_t> chunk(
                        ids.begin() + static_cast<std::ptrdiff_t>(at),
                        ids.begin() +
                            static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kChunk)));
                    // The key count covers the entries plus the listed set and the counter, which
                    // the script expects as its last two keys.
                    std::vector<std::string> args = {std::to_string(chunk.size() + 2)};
                    for (const std::uint32_t id : chunk) {
                        args.push_back(Key(id));
                    }
                    args.push_back(ListedSet());
                    args.push_back(Counter());
                    args.push_back(options.instanceId);
                    args.push_back(std::to_string(UnixMicros() / 1000));
                    args.push_back(std::to_string(options.ttlMs));
                    args.push_back(options.keyPrefix + "m:");
                    args.push_back(Channel());
                    // The callback keeps its own copy of the chunk, as the answer consists of
                    // positions in exactly this list.
                    Script(kRefreshScript, args, [this, chunk](const redisReply* reply) {
                        if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY) {
                            return;
                        }
                        for (std::size_t i = 0; i < reply->elements; ++i) {
                            const redisReply* item = reply->element[i];
                            // Positions outside the chunk are passed over, which keeps the index
                            // below in range.
                            if (item->type != REDIS_REPLY_INTEGER || item->integer < 1 ||
                                static_cast<std::size_t>(item->integer) > chunk.size()) {
                                continue;
                            }
                            // Lua counts from 1, so position 1 is chunk[0].
                            const std::uint32_t id =
                                chunk[static_cast<std::size_t>(item->integer) - 1];
                            // The entry may have been removed since. An id now held by another
                            // relay is reported missing as well; the write is then answered with 0
                            // and the entry leaves `owned`.
                            if (auto own = owned.find(id); own != owned.end()) {
                                Write(own->second.entry, nullptr);
                            }
                        }
                    });
                }
            }
            // Scheduled whether or not Redis was reachable, so renewal resumes by itself after an
            // outage.
            Refresh();
        });
    }

    // Checks every 50 ms for a connection that hangs without an error, which hiredis alone would
    // not report here. A time-out is therefore noticed up to about 50 ms late.
    void Watch() {
        watchdog.expires_after(std::chrono::milliseconds(50));
        watchdog.async_wait([this](const asio::error_code& error) {
            if (error || closing) {
                return;
            }
            const std::int64_t now = SteadyMs();
            // Two cases: a connection that has not become ready, and a ready one whose oldest
            // command is overdue. Drop then fails the waiting commands and schedules a retry.
            if (context != nullptr && !ready && now - connectStartedMs > options.commandTimeoutMs) {
                Drop("no connection within " + std::to_string(options.commandTimeoutMs) + " ms");
            } else if (context != nullptr && !pending.empty() &&
                       now - pending.front()->sentMs > options.commandTimeoutMs) {
                Drop("no answer within " + std::to_string(options.commandTimeoutMs) + " ms");
            }
            // Checked after the main connection, whose loss already clears subscriber. While
            // loading, the limit is commandTimeoutMs. Once live, silence is allowed for the TTL
            // plus that time-out: with 9000 and 2000 ms the mirror is dropped after 11000 ms,
            // though a heartbeat is due every 3000 ms.
            if (subscriber != nullptr && mirror != MirrorState::Live &&
                now - mirrorStartedMs > options.commandTimeoutMs) {
                DropMirror("no full copy within " + std::to_string(options.commandTimeoutMs) +
                           " ms");
            } else if (subscriber != nullptr && mirror == MirrorState::Live &&
                       now - mirrorHeardMs > options.ttlMs + options.commandTimeoutMs) {
                DropMirror("nothing heard for " + std::to_string(now - mirrorHeardMs) + " ms");
            }
            Watch();
        });
    }

    // Declared before the timers, which are constructed from it.
    asio::io_context& io;
    RedisRegistryOptions options;
    LogFn log;
    asio::steady_timer retryTimer;
    asio::steady_timer refreshTimer;
    asio::steady_timer watchdog;
    asio::steady_timer drainTimer;
    asio::steady_timer mirrorTimer;
    // The command connection; null while there is none. It is non-null during an attempt too, so
    // `ready` has to be asked as well.
    redisAsyncContext* context = nullptr;
    // The mirror's own connection, in subscriber mode.
    redisAsyncContext* subscriber = nullptr;
    MirrorState mirror = MirrorState::Off;
    std::int64_t mirrorStartedMs = 0;
    // Steady time of the last message on the channel, or of the full copy.
    std::int64_t mirrorHeardMs = 0;
    // The counter of the last change the mirror holds.
    std::uint64_t mirrorSeq = 0;
    // Changes heard while the full copy is on its way.
    std::vector<std::string> mirrorWaiting;
    // May still hold expired entries; ListMirror sweeps them out. Its content is used for lists
    // only while the state is Live.
    std::unordered_map<std::uint32_t, Mirrored> mirrored;
    // True from the PONG until the connection is lost.
    bool ready = false;
    bool wasDown = false;
    bool closing = false;
    std::int64_t connectStartedMs = 0;
    // The wait before the next attempt, between minRetryMs and maxRetryMs.
    std::int64_t retryMs;
    std::string lastError;
    // Commands without an answer yet, oldest first. The subscription is not among them.
    std::deque<Pending*> pending;
    std::unordered_map<std::uint32_t, Own> owned;
    // The last createdOrder given out here; Publish keeps it rising even if the wall clock steps
    // back.
    std::uint64_t lastOrder = 0;
    // Answer times in ms, collected until TakeLatency empties them.
    std::vector<double> latencies;
    std::unordered_map<const char*, std::string> digests;
};

// Only builds the state; nothing connects before Start.
RedisRegistry::RedisRegistry(asio::io_context& io, RedisRegistryOptions options, LogFn log)
    : impl_(std::make_unique<Impl>(io, std::move(options), std::move(log))) {}

RedisRegistry::~RedisRegistry() = default;

// Call it once: Refresh and Watch each begin a loop that keeps rescheduling itself.
void RedisRegistry::Start() {
    impl_->Connect();
    impl_->Refresh();
    impl_->Watch();
}

// Waits for the commands already sent, such as removals at shutdown, and then calls done. The loop
// must keep running meanwhile, since the answers arrive on it. This object has to outlive the
// wait, as the check refers to its state.
void RedisRegistry::Drain(std::int64_t withinMs, std::function<void()> done) {
    Impl& s = *impl_;
    const std::int64_t deadline = SteadyMs() + withinMs;
    auto check = std::make_shared<std::function<void()>>();
    *check = [&s, deadline, done, check] {
        // Ends when nothing is waiting, when the connection is gone and no answer can come, or
        // when time is up. done is not told which of these it was.
        if (s.pending.empty() || s.context == nullptr || SteadyMs() >= deadline) {
            done();
            *check = nullptr;  // breaks the cycle
            return;
        }
        // Looks again every 5 ms, so the deadline may be passed by about that much.
        s.drainTimer.expires_after(std::chrono::milliseconds(5));
        s.drainTimer.async_wait([check](const asio::error_code&) {
            if (*check) {
                (*check)();
            }
        });
    };
    // The first check is posted too, so done does not run inside Drain even when nothing is
    // pending.
    asio::post(s.io, [check] { (*check)(); });
}

bool RedisRegistry::Reachable() const {
    return impl_->context != nullptr && impl_->ready;
}

bool RedisRegistry::Mirroring() const {
    return Reachable() && impl_->mirror == Impl::MirrorState::Live;
}

// Gives the percentiles since the last call and starts a new collection. Without samples the count
// is 0 and the percentiles keep their defaults.
RegistryLatency RedisRegistry::TakeLatency() {
    std::vector<double> samples = std::move(impl_->latencies);
    impl_->latencies.clear();
    RegistryLatency latency;
    latency.count = samples.size();
    if (samples.empty()) {
        return latency;
    }
    std::sort(samples.begin(), samples.end());
    // With 200 sorted samples this takes index 100 for the median and index 198 for the 99th
    // percentile. The min keeps the second index inside the list.
    latency.p50Ms = samples[samples.size() / 2];
    latency.p99Ms = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    return latency;
}

// "connecting" appears only before the first failure; during later attempts the reason of the last
// loss is shown.
std::string RedisRegistry::Describe() const {
    const std::string state = Reachable() ? " reachable"
                              : impl_->lastError.empty()
                                  ? " connecting"
                                  : " unreachable (" + impl_->lastError + ")";
    return impl_->options.target.Describe() + state;
}

void RedisRegistry::Publish(const RegistryEntry& entry, PublishDone done) {
    Impl& s = *impl_;
    // An id already owned is updated in place, so it keeps its age and its confirmed flag.
    auto [it, added] = s.owned.try_emplace(entry.id);
    if (added) {
        // Ages compare across relays: microseconds of the wall clock, never
        // the same twice here.
        s.lastOrder = std::max<std::uint64_t>(s.lastOrder + 1, UnixMicros());
        it->second.entry.createdOrder = s.lastOrder;
    }
    // The assignment below overwrites the whole entry, so the order is saved and put back.
    // Instance is set here as well; what the caller put in either field is ignored.
    const std::uint64_t order = it->second.entry.createdOrder;
    it->second.entry = entry;
    it->second.entry.instance = s.options.instanceId;
    it->second.entry.createdOrder = order;
    const RegistryEntry copy = it->second.entry;
    // Stored in `owned` before the write, so an entry published during an outage is still sent
    // once Redis answers.
    s.Write(copy, std::move(done));
}

void RedisRegistry::Remove(std::uint32_t id) {
    Impl& s = *impl_;
    auto it = s.owned.find(id);
    // Only entries published through this object can be removed; other ids are ignored.
    if (it == s.owned.end()) {
        return;
    }
    const RegistryEntry entry = std::move(it->second.entry);
    // Erased before the script is sent, so that neither a reconnect nor a refresh writes the entry
    // again. The copy taken above supplies the domain and name for the index keys.
    s.owned.erase(it);
    // Unreachable now: the entry expires on its own.
    s.Script(kRemoveScript,
             {"5", s.Key(id), s.PublicIndex(entry.domain), s.NameIndex(entry.domain, entry.name),
              s.ListedSet(), s.Counter(), std::to_string(id), s.options.instanceId, s.Channel()},
             nullptr);
}

void RedisRegistry::List(const net::ListRequestMessage& request, ListDone done) {
    Impl& s = *impl_;
    // The page is put together during this call and delivered later, so changes arriving in
    // between do not show in it.
    if (Mirroring()) {
        // Answered on the loop's next turn, like any list, so that a caller
        // waiting on the loop also lets it notice a lost connection.
        asio::post(s.io, [done = std::move(done), page = s.ListMirror(request)]() mutable {
            done(true, "", std::move(page));
        });
        return;
    }
    // Without a name the public index is enough, as private matches cannot be shown. With a name
    // its own index is read, which holds private matches too.
    const std::string index = request.nameFilter.empty()
                                  ? s.PublicIndex(request.domain)
                                  : s.NameIndex(request.domain, request.nameFilter);
    // Filtering, sorting and paging happen inside Redis, so only one page of entries travels back.
    const bool sent = s.Script(
        kListScript,
        {"1", index, s.options.keyPrefix + "m:", std::to_string(request.domain), request.nameFilter,
         std::to_string(request.elo), std::to_string(request.page),
         std::to_string(ListPageSize(request))},
        [&s, done](const redisReply* reply) {
            // A null reply means the connection was lost; any other type is an error text from
            // Redis.
            if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY) {
                const std::string why = reply == nullptr ? s.Unreachable()
                                                         : "the match registry refused the list: " +
                                                               std::string(Str(reply));
                done(false, why, {});
                return;
            }
            std::vector<net::MatchEntry> matches;
            // Four elements per match: id, name, size and Elo. An unusable one is passed over, so
            // a page may come out shorter than asked.
            for (std::size_t i = 0; i + 3 < reply->elements; i += 4) {
                const auto id = ToInt<std::uint32_t>(Str(reply->element[i]));
                const std::string_view name = Str(reply->element[i + 1]);
                const auto size = ToInt<std::uint32_t>(Str(reply->element[i + 2]));
                const auto elo = ToInt<std::int32_t>(Str(reply->element[i + 3]));
                // What another relay wrote is checked like anything else from outside.
                if (!id || !size || !elo || name.empty() || name.size() > net::kMaxMatchNameBytes) {
                    continue;
                }
                matches.push_back({*id, std::string(name), *size, 1, *elo});
            }
            done(true, "", std::move(matches));
        });
    if (!sent) {
        done(false, s.Unreachable(), {});
    }
}

// Asks Redis even while the mirror is live, so a join is decided on the current state. Unlisted
// entries are found too, and so are those of other relays.
void RedisRegistry::Lookup(std::uint32_t id, LookupDone done) {
    Impl& s = *impl_;
    const bool sent = s.Command(
        {"HMGET", s.Key(id), "name", "size", "listed", "private", "elo", "domain", "instance",
         "address"},
        [&s, id, done](const redisReply* reply) {
            // HMGET answers one element per field asked for, so anything but eight is malformed.
            if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY || reply->elements != 8) {
                done(false, reply == nullptr ? s.Unreachable() : "a malformed answer", {});
                return;
            }
            // HMGET on a key that does not exist gives nil for each field. A missing name
            // therefore means no such match, which is a successful answer without an entry.
            if (reply->element[0]->type != REDIS_REPLY_STRING) {
                done(true, "", std::nullopt);
                return;
            }
            RegistryEntry entry;
            entry.id = id;
            entry.name = std::string(Str(reply->element[0]));
            const auto size = ToInt<std::uint32_t>(Str(reply->element[1]));
            const auto elo = ToInt<std::int32_t>(Str(reply->element[4]));
            const auto domain = ToInt<std::uint32_t>(Str(reply->element[5]));
            // An entry whose numbers cannot be read is treated as absent, not as a failure of the
            // registry.
            if (!size || !elo || !domain) {
                done(true, "", std::nullopt);
                return;
            }
            entry.size = *size;
            entry.listed = Str(reply->element[2]) == "1";
            entry.isPrivate = Str(reply->element[3]) == "1";
            entry.elo = *elo;
            entry.domain = *domain;
            entry.instance = std::string(Str(reply->element[6]));
            entry.address = std::string(Str(reply->element[7]));
            // createdOrder is not asked for and stays 0 in the result.
            done(true, "", std::move(entry));
        });
    if (!sent) {
        done(false, s.Unreachable(), {});
    }
}

}  // namespace relay
