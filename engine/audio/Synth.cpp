/*
 * Turns the recipes of a SoundBank into 16-bit samples. RenderSound and RenderTrack reduce each
 * layer, or each partial of each note, to a Tone, and AddTone adds it to a float buffer at its
 * start frame. PickRunner chooses the oscillator loop built for that tone's waveform, vibrato,
 * filters and channel count, while EnvelopeRun supplies its loudness over time. Tones only ever
 * add up, so the mix may go far beyond 1 until ToPcm, which must come last, scales it to the
 * recipe's peak. Noise seeds come from clip names and tone positions, so a recipe renders the same
 * way each time. RenderBank spreads the tracks over threads that share only the read-only bank.
 */
#include "engine/audio/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace engine {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kHalfPi = 0.5 * kPi;
constexpr double kRate = kAudioSampleRate;
// The shortest ramp at either end of a tone, so no tone starts or stops with a click.
constexpr std::size_t kMinRampFrames = 48;
// Music notes are let go a little before the next one starts.
constexpr double kArticulation = 0.9;
constexpr double kTrackFadeSeconds = 0.02;

// sin(2πp) for p in [0, 1), folded onto a quarter wave and summed as a short
// series: within 2e-5 of the real thing and much cheaper.
inline double SinTurns(double p) {
    // Runs from π down to just above -π. The two folds below bring it into [-π/2, π/2], where the
    // series is accurate: p = 0 gives π, folded to 0, and p = 0.75 gives -π/2, so -1. A p outside
    // [0, 1) would not be folded far enough.
    double x = (0.5 - p) * kTwoPi;  // sin(2πp) = sin(π - 2πp)
    if (x > kHalfPi) {
        x = kPi - x;
    } else if (x < -kHalfPi) {
        x = -kPi - x;
    }
    const double x2 = x * x;
    return x * (1.0 + x2 * (-1.0 / 6.0 +
                            x2 * (1.0 / 120.0 + x2 * (-1.0 / 5040.0 + x2 * (1.0 / 362880.0)))));
}

// Softens the jump of a saw or square wave at the phase wrap, which would
// otherwise alias into a harsh fizz at high pitches.
double PolyBlep(double t, double dt) {
    // `t` is the phase and `dt` its advance a sample, so only the sample on either side of the
    // wrap is changed. The correction climbs from 0 to 1 before the wrap and from -1 back to 0
    // after it; a saw that subtracts it passes through 0 there instead of jumping from 1 to -1.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// 32-bit FNV-1a, used to seed noise. Unlike std::hash its result is fixed by the algorithm, so a
// clip's noise does not depend on the standard library.
std::uint32_t HashName(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would change the hash between platforms.
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    }
    return hash;
}

// A xorshift generator. Zero is the one state it can never leave, so a zero seed is replaced; from
// any other seed the state never becomes zero.
class Noise {
  public:
    explicit Noise(std::uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
    // Uniform in [-1, 1).
    double Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

  private:
    std::uint32_t state_;
};

// Two one-pole sections: a gentle 12 dB an octave.
class LowPass {
  public:
    // The share of the remaining distance each section covers in a sample: a cutoff of 1000 Hz
    // gives 1 - exp(-0.131), about 0.123. With no cutoff it is 1 and the input passes through
    // unchanged.
    explicit LowPass(double cutoff)
        : a_(cutoff > 0.0 ? 1.0 - std::exp(-kTwoPi * cutoff / kRate) : 1.0) {}
    double Step(double x) {
        y1_ += a_ * (x - y1_);
        y2_ += a_ * (y1_ - y2_);
        return y2_;
    }

  private:
    double a_;
    double y1_ = 0.0;
    double y2_ = 0.0;
};

// What a sound layer and an instrument partial both come down to, with ratios and beats already
// turned into Hz and seconds. The seed matters only to the Noise waveform.
struct Tone {
    Waveform wave = Waveform::Sine;
    double from = 0.0;  // Hz; 0 is white noise
    double to = 0.0;
    double hold = 0.0;  // seconds before the release
    double gain = 1.0;
    Envelope envelope;
    Vibrato vibrato;
    double lowpass = 0.0;
    double highpass = 0.0;
    std::uint32_t seed = 1;
};

// Attack, decay to the sustain level, hold, release; the decay and release
// curves fall fast first, as struck and plucked things do.
class EnvelopeRun {
  public:
    EnvelopeRun(const Envelope& envelope, std::size_t holdFrames)
        : attack_(std::max(kMinRampFrames, Frames(envelope.attack))),
          decay_(Frames(envelope.decay)),
          release_(std::max(kMinRampFrames, Frames(envelope.release))),
          hold_(holdFrames),
          sustain_(envelope.sustain),
          invAttack_(1.0 / static_cast<double>(attack_)),
          invDecay_(decay_ > 0 ? 1.0 / static_cast<double>(decay_) : 0.0),
          invRelease_(1.0 / static_cast<double>(release_)) {
        // The release starts from whatever level the hold reached, so a note let go early does not
        // jump. With a 240-frame attack and a 120-frame hold it falls from 0.5.
        releaseFrom_ = Held(hold_);
    }
    // A struck sound (no sustain) is silent once it has decayed.
    std::size_t Length() const {
        // Stopping here saves running the oscillator through silence. A hold that ends before the
        // decay does still needs its release, hence the comparison with `hold_`.
        if (sustain_ <= 0.0 && decay_ > 0 && attack_ + decay_ < hold_) {
            return attack_ + decay_;
        }
        return hold_ + release_;
    }
    double At(std::size_t n) const {
        if (n < hold_) {
            return Held(n);
        }
        // Squared below, so halfway through the release a quarter of the starting level is left.
        // Past the end x is negative and the level must stay 0 rather than rise again.
        const double x = 1.0 - static_cast<double>(n - hold_) * invRelease_;
        return x > 0.0 ? releaseFrom_ * x * x : 0.0;
    }

  private:
    static std::size_t Frames(double seconds) {
        return static_cast<std::size_t>(std::llround(std::max(0.0, seconds) * kRate));
    }
    double Held(std::size_t n) const {
        if (n < attack_) {
            return static_cast<double>(n) * invAttack_;
        }
        n -= attack_;
        if (n < decay_) {
            // Falls from 1 to 0 over the decay. With a sustain of 0.7, the halfway level is 0.7 +
            // 0.3 * 0.25 = 0.775.
            const double x = 1.0 - static_cast<double>(n) * invDecay_;
            return sustain_ + (1.0 - sustain_) * x * x;
        }
        return sustain_;
    }

    // The order of these fields matters: members are initialised as declared, and the inverses
    // below are worked out from the frame counts above them.
    std::size_t attack_;
    std::size_t decay_;
    std::size_t release_;
    std::size_t hold_;
    double sustain_;
    double invAttack_;
    double invDecay_;
    double invRelease_;
    double releaseFrom_ = 0.0;
};

// The envelope changes slowly next to the wave, so it is worked out at the
// ends of short blocks and drawn straight between them.
constexpr std::size_t kEnvelopeBlock = 32;

// The oscillator loop for one waveform and one set of options, so the
// per-sample work has no branch on them.
template <Waveform kWave, bool kVibrato, bool kLowpass, bool kHighpass, bool kStereo>
void RunTone(float* sample, std::size_t length, std::size_t holdFrames, const Tone& tone,
             const EnvelopeRun& envelope, double left, double right) {
    // White noise has no pitch: its step is 0, so the phase never wraps, and the sweep must be
    // skipped because its ratio would divide by zero.
    const bool white = tone.from <= 0.0;
    // Phase advance a sample, kept below the Nyquist limit.
    const double from = std::min(tone.from / kRate, 0.45);
    const double to = std::min((tone.to > 0.0 ? tone.to : tone.from) / kRate, 0.45);
    double step = from;
    // The factor applied to the step each frame, so that pitch moves by equal intervals in equal
    // times: 400 to 800 Hz passes about 566 Hz at the halfway point. The max keeps a zero-frame
    // hold from dividing by zero.
    const double sweep =
        white || to == from
            ? 1.0
            : std::pow(to / from, 1.0 / static_cast<double>(std::max<std::size_t>(holdFrames, 1)));
    // Semitones as a share of the frequency: a depth of 1 gives about 0.059, so the pitch swings
    // between 0.941 and 1.059 times its centre.
    const double vibratoDepth = std::pow(2.0, tone.vibrato.depth / 12.0) - 1.0;
    const double vibratoStep = tone.vibrato.rate / kRate;
    double vibratoPhase = 0.0;
    Noise noise(tone.seed);
    // Pitched noise keeps one value for a whole cycle and draws the next at the phase wrap; at 100
    // Hz each lasts 480 frames.
    double held = noise.Next();
    LowPass lowpass(tone.lowpass);
    LowPass highpassBase(tone.highpass);
    double phase = 0.0;
    const std::size_t stride = kStereo ? 2 : 1;

    for (std::size_t block = 0; block < length; block += kEnvelopeBlock) {
        const std::size_t blockEnd = std::min(length, block + kEnvelopeBlock);
        // Both ends of the block are read from the envelope afresh, so rounding in the running
        // level cannot build up over a long tone. The last block ends at `length`, which the
        // envelope also answers for.
        const double level0 = envelope.At(block) * tone.gain;
        const double levelDelta =
            (envelope.At(blockEnd) * tone.gain - level0) / static_cast<double>(blockEnd - block);
        double level = level0;
        const bool sweeping = sweep != 1.0 && block < holdFrames;
        for (std::size_t n = block; n < blockEnd; ++n, sample += stride) {
            double advance = step;
            if constexpr (kVibrato) {
                advance *= 1.0 + vibratoDepth * SinTurns(vibratoPhase);
                vibratoPhase += vibratoStep;
                if (vibratoPhase >= 1.0) {
                    vibratoPhase -= 1.0;
                }
            }
            double value;
            if constexpr (kWave == Waveform::Sine) {
                value = SinTurns(phase);
            } else if constexpr (kWave == Waveform::Triangle) {
                value = 4.0 * std::abs(phase - 0.5) - 1.0;
            } else if constexpr (kWave == Waveform::Saw) {
                // The correction takes this sample's own advance, vibrato included, so its width
                // fits the actual step over the wrap.
                value = 2.0 * phase - 1.0 - PolyBlep(phase, advance);
            } else if constexpr (kWave == Waveform::Square) {
                // A square jumps twice a cycle. Shifting the phase by half a turn puts the
                // downward jump at 0.5 where PolyBlep expects a wrap, and it is subtracted because
                // that jump goes the other way.
                const double half = phase < 0.5 ? phase + 0.5 : phase - 0.5;
                value =
                    (phase < 0.5 ? 1.0 : -1.0) + PolyBlep(phase, advance) - PolyBlep(half, advance);
            } else {
                value = white ? noise.Next() : held;
            }
            phase += advance;
            if (phase >= 1.0) {
                phase -= 1.0;
                if constexpr (kWave == Waveform::Noise) {
                    held = noise.Next();
                }
            }
            // The sweep stops with the hold, so the release rings on at the final pitch.
            if (sweeping && n < holdFrames) {
                step *= sweep;
            }
            if constexpr (kLowpass) {
                value = lowpass.Step(value);
            }
            if constexpr (kHighpass) {
                // What the low-pass keeps is taken away, leaving the highs. It runs after the
                // low-pass, so a tone with both keeps the band between them.
                value -= highpassBase.Step(value);
            }
            const double v = value * level;
            level += levelDelta;
            sample[0] += static_cast<float>(v * left);
            if constexpr (kStereo) {
                sample[1] += static_cast<float>(v * right);
            }
        }
    }
}

using ToneRunner = void (*)(float*, std::size_t, std::size_t, const Tone&, const EnvelopeRun&,
                            double, double);

// These pickers each turn one runtime option into a template argument, ending in one of 80 loops
// (5 waveforms times 16 option sets). Another option in RunTone needs another step in this chain.
template <Waveform kWave, bool kVibrato, bool kLowpass, bool kHighpass>
ToneRunner PickChannels(bool stereo) {
    return stereo ? &RunTone<kWave, kVibrato, kLowpass, kHighpass, true>
                  : &RunTone<kWave, kVibrato, kLowpass, kHighpass, false>;
}

template <Waveform kWave, bool kVibrato, bool kLowpass>
ToneRunner PickHighpass(bool highpass, bool stereo) {
    return highpass ? PickChannels<kWave, kVibrato, kLowpass, true>(stereo)
                    : PickChannels<kWave, kVibrato, kLowpass, false>(stereo);
}

template <Waveform kWave, bool kVibrato>
ToneRunner PickLowpass(bool lowpass, bool highpass, bool stereo) {
    return lowpass ? PickHighpass<kWave, kVibrato, true>(highpass, stereo)
                   : PickHighpass<kWave, kVibrato, false>(highpass, stereo);
}

template <Waveform kWave>
ToneRunner PickVibrato(const Tone& tone, bool stereo) {
    const bool lowpass = tone.lowpass > 0.0;
    const bool highpass = tone.highpass > 0.0;
    // Vibrato needs both values: at zero rate its phase would stay at 0 and the pitch would never
    // move, so the cheaper loop gives the same result.
    const bool vibrato = tone.vibrato.depth > 0.0f && tone.vibrato.rate > 0.0f;
    return vibrato ? PickLowpass<kWave, true>(lowpass, highpass, stereo)
                   : PickLowpass<kWave, false>(lowpass, highpass, stereo);
}

ToneRunner PickRunner(const Tone& tone, bool stereo) {
    switch (tone.wave) {
        case Waveform::Sine:
            return PickVibrato<Waveform::Sine>(tone, stereo);
        case Waveform::Triangle:
            return PickVibrato<Waveform::Triangle>(tone, stereo);
        case Waveform::Square:
            return PickVibrato<Waveform::Square>(tone, stereo);
        case Waveform::Saw:
            return PickVibrato<Waveform::Saw>(tone, stereo);
        case Waveform::Noise:
            break;
    }
    return PickVibrato<Waveform::Noise>(tone, stereo);
}

// Adds one tone into an interleaved buffer (mono or stereo) from frame
// `first`; mono buffers take `left` only.
void AddTone(std::vector<float>& out, int channels, std::size_t first, const Tone& tone,
             double left, double right) {
    const std::size_t frames = out.size() / static_cast<std::size_t>(channels);
    // Also guards the unsigned subtraction `frames - first` below, which would otherwise wrap to a
    // huge length.
    if (first >= frames) {
        return;
    }
    const auto holdFrames = static_cast<std::size_t>(std::llround(tone.hold * kRate));
    // At least one frame, since the release starts from the level at the end of the hold and a
    // zero hold would leave the tone silent. RunTone still gets the unraised count.
    const EnvelopeRun envelope(tone.envelope, std::max<std::size_t>(holdFrames, 1));
    const std::size_t length = std::min(envelope.Length(), frames - first);
    float* sample = out.data() + first * static_cast<std::size_t>(channels);
    PickRunner(tone, channels > 1)(sample, length, holdFrames, tone, envelope, left, right);
}

Pcm ToPcm(const std::vector<float>& mix, int channels, float peak) {
    float loudest = 0.0f;
    for (const float v : mix) {
        loudest = std::max(loudest, std::abs(v));
    }
    // A silent mix stays silent instead of dividing by zero. With a loudest sample of 2.0 and a
    // peak of 0.8 the scale is 0.4, and -2.0 becomes -26214.
    const double scale = loudest > 0.0f ? peak / loudest : 0.0;
    Pcm pcm;
    pcm.channels = channels;
    pcm.samples.resize(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i) {
        const double v = std::clamp(mix[i] * scale * 32767.0, -32767.0, 32767.0);
        // Round half away from zero without a library call per sample.
        pcm.samples[i] = static_cast<std::int16_t>(v < 0.0 ? v - 0.5 : v + 0.5);
    }
    return pcm;
}

}  // namespace

float Pcm::Peak() const {
    int loudest = 0;
    for (const std::int16_t s : samples) {
        // Widened to int first because the magnitude of -32768 does not fit in 16 bits. Dividing
        // by 32767 matches ToPcm, so a clip reads back about the peak it was scaled to.
        loudest = std::max(loudest, std::abs(static_cast<int>(s)));
    }
    return static_cast<float>(loudest) / 32767.0f;
}

Pcm RenderSound(const SoundRecipe& recipe) {
    // One spare frame, as start, hold and release are each rounded on their own and can add up to
    // slightly more than the rounded total. AddTone cuts whatever still runs over.
    const auto frames = static_cast<std::size_t>(std::ceil(recipe.Seconds() * kRate)) + 1;
    std::vector<float> mix(frames, 0.0f);
    const std::uint32_t seed = HashName(recipe.name);
    for (std::size_t i = 0; i < recipe.layers.size(); ++i) {
        const ToneLayer& layer = recipe.layers[i];
        Tone tone;
        tone.wave = layer.wave;
        tone.from = layer.frequency;
        tone.to = layer.sweepTo > 0.0f ? layer.sweepTo : layer.frequency;
        tone.hold = layer.duration;
        tone.gain = layer.gain;
        tone.envelope = layer.envelope;
        tone.vibrato = layer.vibrato;
        tone.lowpass = layer.lowpass;
        tone.highpass = layer.highpass;
        // The multiplier is odd, so different layer indices give different seeds and two noise
        // layers do not play the same sequence.
        tone.seed = seed + static_cast<std::uint32_t>(i) * 2654435761u;
        AddTone(mix, 1, static_cast<std::size_t>(std::llround(layer.start * kRate)), tone, 1.0,
                1.0);
    }
    return ToPcm(mix, 1, recipe.peak);
}

Pcm RenderTrack(const MusicTrack& track) {
    const auto frames = static_cast<std::size_t>(std::llround(track.Seconds() * kRate));
    std::vector<float> mix(frames * 2, 0.0f);
    const double secondsPerBeat = track.SecondsPerBeat();
    const std::uint32_t seed = HashName(track.name);
    std::uint32_t toneIndex = 0;
    for (const MusicVoice& voice : track.voices) {
        const auto instrument = track.instruments.find(voice.instrument);
        if (instrument == track.instruments.end()) {
            continue;
        }
        // Panning only turns down the far side: 0 leaves both at 1, and 0.5 gives 0.5 left and 1
        // right.
        const double left = std::min(1.0, 1.0 - voice.pan);
        const double right = std::min(1.0, 1.0 + voice.pan);
        double beat = 0.0;
        for (const MusicNote& note : voice.notes) {
            // Worked out from the total beats so far, not by adding up rounded lengths, so voices
            // stay in step over a long track. At 120 beats a minute, beat 3 starts at frame 72000.
            const auto first =
                static_cast<std::size_t>(std::llround(beat * secondsPerBeat * kRate));
            // Must come before the rest check, or a rest would take no time and pull every later
            // note forward.
            beat += note.beats;
            if (note.frequencies.empty()) {
                continue;
            }
            // A chord is about as loud as one of its notes.
            const double chord = 1.0 / std::sqrt(static_cast<double>(note.frequencies.size()));
            for (const float frequency : note.frequencies) {
                for (const Partial& partial : instrument->second.partials) {
                    Tone tone;
                    tone.wave = partial.wave;
                    tone.from = frequency * partial.ratio;
                    tone.to =
                        frequency * (partial.sweepTo > 0.0f ? partial.sweepTo : partial.ratio);
                    // At 120 beats a minute a one-beat note is held for 0.45 s of its 0.5 s, and
                    // its release begins there.
                    tone.hold = note.beats * secondsPerBeat * kArticulation;
                    tone.gain = partial.gain * voice.gain * chord;
                    tone.envelope = instrument->second.envelope;
                    tone.vibrato = instrument->second.vibrato;
                    tone.lowpass = partial.lowpass;
                    tone.highpass = partial.highpass;
                    // Counted across the whole track, so repeated notes get fresh noise. Adding or
                    // moving a tone therefore changes the noise of those after it.
                    tone.seed = seed + ++toneIndex * 2654435761u;
                    AddTone(mix, 2, first, tone, left, right);
                }
            }
        }
    }
    // Notes still ringing at the end are cut; a short fade hides the cut.
    const auto fade = std::min(frames, static_cast<std::size_t>(kTrackFadeSeconds * kRate));
    // The factor reaches exactly 0 on the last frame. This runs before ToPcm so that the peak is
    // measured on the faded mix.
    for (std::size_t i = 0; i < fade; ++i) {
        const float keep = 1.0f - static_cast<float>(i + 1) / static_cast<float>(fade);
        mix[(frames - fade + i) * 2] *= keep;
        mix[(frames - fade + i) * 2 + 1] *= keep;
    }
    return ToPcm(mix, 2, track.peak);
}

// Renders anew on each call. Sounds are looked up first, and an unknown name gives a default Pcm.
Pcm RenderClip(const SoundBank& bank, std::string_view clip) {
    if (const SoundRecipe* sound = bank.FindSound(clip)) {
        return RenderSound(*sound);
    }
    if (const MusicTrack* track = bank.FindTrack(clip)) {
        return RenderTrack(*track);
    }
    return {};
}

std::map<std::string, Pcm, std::less<>> RenderBank(const SoundBank& bank) {
    // Sized up front and never resized while threads run: each worker writes only its own element,
    // so no lock is needed.
    std::vector<Pcm> tracks(bank.Tracks().size());
    std::vector<std::thread> workers;
    workers.reserve(tracks.size());
    try {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            workers.emplace_back(
                [&bank, &tracks, i] { tracks[i] = RenderTrack(bank.Tracks()[i]); });
        }
    } catch (const std::system_error&) {
        // No more threads: the rest render here, after the sounds.
    }
    std::map<std::string, Pcm, std::less<>> clips;
    for (const SoundRecipe& sound : bank.Sounds()) {
        clips.emplace(sound.name, RenderSound(sound));
    }
    // Worker i renders track i and a failed start adds no worker, so `workers.size()` is the first
    // track without a thread.
    for (std::size_t i = workers.size(); i < tracks.size(); ++i) {
        tracks[i] = RenderTrack(bank.Tracks()[i]);
    }
    // The results may be read only after this, and the threads hold references to `tracks` and
    // `bank`, so they must end before the function returns.
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // emplace keeps an existing entry, so a sound wins over a track of the same name, as in
        // RenderClip.
        clips.emplace(bank.Tracks()[i].name, std::move(tracks[i]));
    }
    return clips;
}

}  // namespace engine
