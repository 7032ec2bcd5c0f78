/*
 * Turns a score's note events into finished 16-bit stereo and can write the result as a WAV file.
 * renderScore expands the score, and renderEvent draws a note through its row of the instrument
 * table, adding it frame by frame into shared buses. The buses are then joined in a fixed order:
 * kick ducking, delay and reverb, section fades, limiter, DC blocker, final gain and rounding. The
 * same table supplies the instrument names and kinds, so its row order defines the instrument
 * index that events carry. Noise seeds come from a fixed sequence, so the same score renders the
 * same way again.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

// A small deterministic noise source (xorshift32), seeded per voice.
struct Noise {
    // Must start nonzero: shifts and XORs of zero give zero, and the noise would stay at one
    // constant value. renderScore sets the lowest bit of the seeds it hands out for this reason.
    uint32_t state;
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Dividing by 2^31 maps the 32-bit state to 0..2, and the subtraction centres it, so
        // values lie between -1 and 1.
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

// Residual that removes the step of a naive sawtooth or square around its jump.
double polyBlep(double t, double dt)
{
    // Here t is the phase in [0, 1) and dt the phase step per sample, so this branch covers the
    // one sample after the jump. At t = 0 the residual is -1, which turns a naive saw's -1 into 0,
    // the middle of its jump; at t = dt it has faded to 0.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    // The mirror case, the last sample before the wrap: the residual climbs from 0 to 1 as t nears
    // 1, pulling the saw's top of 1 down to the same midpoint.
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// The phase counts cycles and the frequency is passed in per sample, so callers can bend the pitch
// without a break in the waveform. The value is taken before the phase advances, so a preset phase
// is heard in the first sample.
struct SawOsc {
    double phase = 0.0;
    double next(double frequency)
    {
        double dt = frequency / sampleRate;
        double value = 2.0 * phase - 1.0 - polyBlep(phase, dt);
        phase += dt;
        // One subtraction is enough to return to [0, 1) as long as the frequency stays below the
        // sample rate.
        if (phase >= 1.0) phase -= 1.0;
        return value;
    }
};

// A square has two jumps per cycle: up at phase 0 and down at phase 0.5. Both need a polyBlep
// correction, with opposite signs.
struct SquareOsc {
    double phase = 0.0;
    double next(double frequency)
    {
        double dt = frequency / sampleRate;
        double value = phase < 0.5 ? 1.0 : -1.0;
        value += polyBlep(phase, dt);
        // Moving the phase half a cycle puts the falling edge at 0, where polyBlep expects a jump.
        // At phase 0.5 the naive -1 minus the residual -1 gives 0, the midpoint.
        double shifted = phase + 0.5;
        if (shifted >= 1.0) shifted -= 1.0;
        value -= polyBlep(shifted, dt);
        phase += dt;
        if (phase >= 1.0) phase -= 1.0;
        return value;
    }
};

// Trapezoidal state-variable filter: low, band and high outputs of one input.
struct Svf {
    // g and k come from the cutoff and the resonance, a1 to a3 are derived from them, and ic1 and
    // ic2 are the filter's memory. With the initial zero coefficients low and band stay silent, so
    // tune has to come before the first run.
    double g = 0.0, k = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double ic1 = 0.0, ic2 = 0.0;
    double low = 0.0, band = 0.0, high = 0.0;
    // Changes only the coefficients and leaves ic1 and ic2 alone, which lets the voices sweep the
    // cutoff in the middle of a note.
    void tune(double cutoff, double q)
    {
        // The tangent below grows without bound at half the sample rate; the cap of 0.45 * 44100 =
        // 19845 Hz keeps it finite and positive.
        cutoff = std::clamp(cutoff, 10.0, sampleRate * 0.45);
        g = std::tan(pi * cutoff / sampleRate);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    // Solves both integrators for this sample at once, then stores their new state. The three
    // outputs stay readable until the next call.
    void run(double input)
    {
        double v3 = input - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        low = v2;
        band = v1;
        high = input - k * v1 - v2;
    }
};

// Attack-decay-sustain-release as a closed form of time; the release ends exactly at zero
// after five time constants, so a voice can stop there without a click.
struct Adsr {
    // Attack is the length in seconds of a linear rise, decay and release are exponential time
    // constants in seconds, and sustain is a level from 0 to 1.
    double attack, decay, sustain, release;
};

// Depends only on t and gate, with no state kept between samples. Voices that use it run for gate
// plus five releases, the moment where it returns 0.
double adsrLevel(const Adsr& env, double t, double gate)
{
    auto held = [&](double time) {
        if (time < env.attack) return time / env.attack;
        return env.sustain + (1.0 - env.sustain) * std::exp(-(time - env.attack) / env.decay);
    };
    if (t < gate) return held(t);
    double after = (t - gate) / env.release;
    if (after >= 5.0) return 0.0;
    const double floor = std::exp(-5.0);
    // The release starts from the level reached at the gate, not from sustain, so a note let go
    // during its attack does not jump: a pad with a gate of 0.1 s and an attack of 0.45 s releases
    // from 0.22. Subtracting exp(-5), about 0.0067, and rescaling makes the factor run from
    // exactly 1 to exactly 0.
    return held(gate) * (std::exp(-after) - floor) / (1.0 - floor);
}

// Equal temperament around note 69 at 440 Hz, with 12 steps doubling the frequency: note 57 gives
// 220 Hz.
double noteFrequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// The mix buses every voice adds into: straight to the master, ducked by the kick, and the
// sends of the delay and the reverb. Floats, left and right interleaved.
struct Buses {
    // Length in stereo frames; the four vectors must hold twice as many floats, since Output::add
    // checks its position only against this number.
    int64_t frames = 0;
    std::vector<float> dry, ducked, delaySend, reverbSend;
};

// Ties one voice to its place in time, its pan and its sends. It holds the buses by reference, so
// they must outlive it.
struct Output {
    Buses& buses;
    int64_t start;
    double panLeft, panRight;
    double delaySend, reverbSend;
    bool duck;
    // Adds one stereo frame at offset i from the voice's first sample; false past the end.
    bool add(int64_t i, double left, double right)
    {
        int64_t frame = start + i;
        // A voice may ring past the end of the render. The false return tells the render loops to
        // stop, as later frames would be dropped too.
        if (frame >= buses.frames) return false;
        std::size_t at = static_cast<std::size_t>(frame) * 2;
        left *= panLeft;
        right *= panRight;
        // Only the direct signal is routed by duck. The sends are taken after the pan but are
        // never ducked, so the echoes of a ducked voice keep their level under a kick.
        std::vector<float>& main = duck ? buses.ducked : buses.dry;
        main[at] += static_cast<float>(left);
        main[at + 1] += static_cast<float>(right);
        buses.delaySend[at] += static_cast<float>(left * delaySend);
        buses.delaySend[at + 1] += static_cast<float>(right * delaySend);
        buses.reverbSend[at] += static_cast<float>(left * reverbSend);
        buses.reverbSend[at + 1] += static_cast<float>(right * reverbSend);
        return true;
    }
};

// Converts seconds to a number of frames, cutting off any fraction: 0.5 s is 22050.
int64_t seconds(double s)
{
    return static_cast<int64_t>(s * sampleRate);
}

void renderKick(Output& out, double amp, uint32_t seed)
{
    Noise noise{seed};
    double phase = 0.0;
    int64_t length = seconds(0.5);
    for (int64_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        // The pitch drops from 166 Hz to 46 Hz with a 30 ms time constant. Adding up the phase
        // step by step keeps the sine continuous while the frequency moves.
        double frequency = 46.0 + 120.0 * std::exp(-t / 0.03);
        double body = std::sin(2.0 * pi * phase) * std::exp(-t / 0.26);
        phase += frequency / sampleRate;
        phase -= std::floor(phase);
        double click = t < 0.004 ? noise.next() * 0.25 * (1.0 - t / 0.004) : 0.0;
        // The body is still at about 15 % after 0.5 s, so the last 20 ms are faded to avoid a
        // click at the cut.
        double fadeOut = std::min(1.0, (0.5 - t) / 0.02);
        // The tanh adds overtones and flattens the peaks; dividing by tanh(1.6) keeps an input of
        // 1 at an output of 1.
        double value = std::tanh(1.6 * (body + click)) / std::tanh(1.6) * fadeOut * amp;
        if (!out.add(i, value, value)) break;
    }
}

// Snare and clap share the noise source, the filters and the end fade; the flag selects the
// tuning, the length and the envelope.
void renderSnare(Output& out, double amp, uint32_t seed, bool clap)
{
    Noise noise{seed};
    Svf tone;
    tone.tune(clap ? 1300.0 : 3200.0, clap ? 1.4 : 0.7);
    Svf air;
    air.tune(clap ? 700.0 : 900.0, 0.7);
    double phase = 0.0;
    int64_t length = seconds(clap ? 0.45 : 0.4);
    for (int64_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        double n = noise.next();
        tone.run(n);
        air.run(n);
        double value;
        if (clap) {
            // three quick bursts, then the ringing tail
            double burst = t < 0.033 ? std::exp(-std::fmod(t, 0.011) / 0.003) : 0.0;
            // The bursts restart every 11 ms, at 0, 11 and 22 ms. The tail begins together with
            // the third one, so there is no gap when the bursts stop at 33 ms.
            double tail = t >= 0.022 ? std::exp(-(t - 0.022) / 0.11) : 0.0;
            value = tone.band * (burst + tail) * 1.6;
        } else {
            // The drum's tone: a short sine sliding from 240 Hz to 180 Hz under the longer noise.
            double body = std::sin(2.0 * pi * phase) * std::exp(-t / 0.06);
            phase += (180.0 + 60.0 * std::exp(-t / 0.02)) / sampleRate;
            phase -= std::floor(phase);
            value = 0.55 * body + (0.8 * tone.band + 0.5 * air.high) * std::exp(-t / 0.13);
        }
        double fadeOut = std::min(1.0, (static_cast<double>(length - i) / sampleRate) / 0.02);
        value *= amp * fadeOut;
        if (!out.add(i, value, value)) break;
    }
}

// The decay constant alone separates a closed hat (0.035 s) from an open one (0.2 s), since the
// length follows from it.
void renderHat(Output& out, double amp, uint32_t seed, double decay)
{
    Noise noise{seed};
    Svf left, right;
    left.tune(8000.0, 0.8);
    right.tune(8400.0, 0.8);
    int64_t length = seconds(decay * 5.0);
    for (int64_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        // Left and right take successive noise values, which makes the sides differ and the hit
        // sound wide.
        left.run(noise.next());
        right.run(noise.next());
        // Subtracting exp(-5) brings the envelope to zero at five decays, where the loop ends, so
        // no separate fade is needed.
        double env = amp * (std::exp(-t / decay) - std::exp(-5.0));
        if (!out.add(i, left.high * env, right.high * env)) break;
    }
}

void renderCrash(Output& out, double amp, uint32_t seed)
{
    Noise noise{seed};
    Svf left, right;
    left.tune(5200.0, 0.6);
    right.tune(5600.0, 0.6);
    // Equal to five times the 0.6 s decay used in the envelope. The two numbers belong together:
    // changing one alone would cut the tail off or turn the envelope negative.
    int64_t length = seconds(3.0);
    for (int64_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        left.run(noise.next());
        right.run(noise.next());
        // The 2 ms ramp softens the start of the hit.
        double env = amp * (std::exp(-t / 0.6) - std::exp(-5.0)) * std::min(1.0, t / 0.002);
        if (!out.add(i, (left.high + 0.4 * left.band) * env, (right.high + 0.4 * right.band) * env)) break;
    }
}

// Noise swept upward through a band-pass over the held length: the build before a drop.
void renderRiser(Output& out, double amp, uint32_t seed, double gate)
{
    Noise noise{seed};
    Svf left, right;
    // The extra 30 ms leave room for the closing ramp after the gate.
    int64_t length = seconds(gate) + seconds(0.03);
    for (int64_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        double progress = std::min(1.0, t / gate);
        // Retuning needs a tangent, so it is done once per 16 samples. Sample 0 is included, which
        // sets the filters up before their first run.
        if (i % 16 == 0) {
            // An exponential sweep sounds even to the ear: 300 Hz at the start, about 1640 Hz
            // halfway and 9000 Hz at the gate.
            double cutoff = 300.0 * std::pow(30.0, progress);
            left.tune(cutoff, 2.5);
            right.tune(cutoff * 1.06, 2.5);
        }
        left.run(noise.next());
        right.run(noise.next());
        double env = amp * progress * progress;
        if (t > gate) env *= std::max(0.0, 1.0 - (t - gate) / 0.03);
        if (!out.add(i, left.band * env, right.band * env)) break;
    }
}

void renderBass(Output& out, double amp, double frequency, double gate)
{
    SawOsc saw;
    double subPhase = 0.0;
    Svf filter;
    const Adsr env{0.003, 0.25, 0.75, 0.05};
    int64_t length = seconds(gate + 5.0 * env.release);
    for (int64_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        // The filter opens at 1660 Hz and closes towards 160 Hz with a 90 ms time constant, giving
        // the note its bite.
        if (i % 8 == 0) filter.tune(160.0 + 1500.0 * std::exp(-t / 0.09), 1.1);
        filter.run(saw.next(frequency));
        // This sine runs at the note's own frequency, not an octave lower, and bypasses the
        // filter, so the fundamental stays firm after the filter has closed.
        double sub = std::sin(2.0 * pi * subPhase);
        subPhase += frequency / sampleRate;
        subPhase -= std::floor(subPhase);
        double value = (0.6 * filter.low + 0.7 * sub) * adsrLevel(env, t, gate) * amp;
        if (!out.add(i, value, value)) break;
    }
}

void renderPad(Output& out, double amp, double frequency, double gate)
{
    // two saws a side, detuned differently left and right for width
    static const double detune[4] = {-0.0062, 0.0019, -0.0021, 0.0058};
    SawOsc saws[4];
    // Different starting phases keep the four saws from jumping together at the note's start.
    saws[1].phase = 0.31;
    saws[2].phase = 0.57;
    saws[3].phase = 0.83;
    Svf left, right;
    const Adsr env{0.45, 1.2, 0.8, 0.6};
    int64_t length = seconds(gate + 5.0 * env.release);
    for (int64_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        if (i % 16 == 0) {
            // A slow sweep between 400 and 1400 Hz. It is timed from the note's start, so the
            // notes of a chord move together.
            double cutoff = 900.0 + 500.0 * std::sin(2.0 * pi * 0.23 * t);
            left.tune(cutoff, 0.9);
            right.tune(cutoff * 1.05, 0.9);
        }
        double l = saws[0].next(frequency * (1.0 + detune[0])) + saws[1].next(frequency * (1.0 + detune[1]));
        double r = saws[2].next(frequency * (1.0 + detune[2])) + saws[3].next(frequency * (1.0 + detune[3]));
        left.run(l);
        right.run(r);
        double level = adsrLevel(env, t, gate) * amp * 0.5;
        if (!out.add(i, left.low * level, right.low * level)) break;
    }
}

void renderPluck(Output& out, double amp, double frequency, double gate)
{
    SawOsc saw;
    SquareOsc square;
    Svf filter;
    // Sustain is 0, so the note dies away even while held. The gate is stretched by 0.15 s here
    // and in the envelope call, so a one-row note (0.05 s) still sounds for 0.2 s before its
    // release begins.
    const Adsr env{0.001, 0.22, 0.0, 0.1};
    int64_t length = seconds(gate + 0.15 + 5.0 * env.release);
    for (int64_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        if (i % 8 == 0) filter.tune(400.0 + 4200.0 * std::exp(-t / 0.07), 1.3);
        // The square runs at half the frequency, an octave below the saw.
        filter.run(0.6 * saw.next(frequency) + 0.4 * square.next(frequency * 0.5));
        double value = filter.low * adsrLevel(env, t, gate + 0.15) * amp;
        if (!out.add(i, value, value)) break;
    }
}

void renderLead(Output& out, double amp, double frequency, double gate)
{
    SawOsc a, b;
    b.phase = 0.5;
    Svf filter;
    filter.tune(2600.0, 0.9);
    const Adsr env{0.012, 0.35, 0.7, 0.22};
    int64_t length = seconds(gate + 5.0 * env.release);
    for (int64_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        // Vibrato stays off for the first 0.18 s, then grows to 0.6 % by 0.48 s, so short notes
        // keep a steady pitch.
        double depth = 0.006 * std::min(1.0, std::max(0.0, (t - 0.18) / 0.3));
        double vibrato = 1.0 + depth * std::sin(2.0 * pi * 5.5 * t);
        double f = frequency * vibrato;
        // The two saws sit 0.4 % above and below the note and beat slowly against each other.
        filter.run(a.next(f * 1.004) + b.next(f * 0.996));
        double value = filter.low * adsrLevel(env, t, gate) * amp * 0.6;
        if (!out.add(i, value, value)) break;
    }
}

// A voice-like lead: a sawtooth through three formant band-passes that glide from "ah"
// towards "oh" over the note.
void renderVox(Output& out, double amp, double frequency, double gate)
{
    static const double formantsAh[3] = {730.0, 1090.0, 2440.0};
    static const double formantsOh[3] = {570.0, 840.0, 2410.0};
    static const double formantWeights[3] = {1.0, 0.55, 0.25};
    SawOsc saw;
    Svf formants[3];
    const Adsr env{0.14, 0.6, 0.85, 0.5};
    int64_t length = seconds(gate + 5.0 * env.release);
    for (int64_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        if (i % 16 == 0) {
            // The glide lasts as long as the gate but at least 0.4 s, so a very short note does
            // not rush through the vowel change.
            double morph = std::min(1.0, t / std::max(0.4, gate));
            for (int f = 0; f < 3; ++f) formants[f].tune(formantsAh[f] + (formantsOh[f] - formantsAh[f]) * morph, 6.0);
        }
        double depth = 0.007 * std::min(1.0, t / 0.5);
        double source = saw.next(frequency * (1.0 + depth * std::sin(2.0 * pi * 5.0 * t)));
        double value = 0.0;
        for (int f = 0; f < 3; ++f) {
            formants[f].run(source);
            value += formantWeights[f] * formants[f].k * formants[f].band;  // unity gain at the formant
        }
        value *= adsrLevel(env, t, gate) * amp * 1.1;
        if (!out.add(i, value, value)) break;
    }
}

// Two-operator FM bell.
void renderBell(Output& out, double amp, double frequency, double gate)
{
    double carrier = 0.0, modulator = 0.0;
    const Adsr env{0.002, 1.4, 0.0, 0.8};
    // The gate is raised to at least 2.5 s, so a short note rings like a struck bell: with the
    // release it lasts 6.5 s. The envelope call below has to use the same value for the level to
    // reach zero at the end.
    int64_t length = seconds(std::max(gate, 2.5) + 5.0 * env.release);
    for (int64_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        // The modulation depth falls quickly from 2.2, so the strike is bright and the tail is
        // nearly a plain sine.
        double index = 2.2 * std::exp(-t / 0.35);
        double value = std::sin(2.0 * pi * carrier + index * std::sin(2.0 * pi * modulator));
        carrier += frequency / sampleRate;
        carrier -= std::floor(carrier);
        // With a ratio of 3.5 the first sidebands lie at 2.5 and 4.5 times the note, between its
        // harmonics, which gives the metallic colour.
        modulator += 3.5 * frequency / sampleRate;
        modulator -= std::floor(modulator);
        value *= adsrLevel(env, t, std::max(gate, 2.5)) * amp * 0.5;
        if (!out.add(i, value, value)) break;
    }
}

// What one note of an instrument is drawn from.
struct Voice {
    double amp;  // velocity times the play's gain
    uint32_t seed;
    double frequency;  // 0 for drums
    double gate;       // seconds the note is held
};

// Where an instrument's voices go besides the master: the bus the kick ducks, and how much of
// each voice feeds the delay and the reverb.
struct Sends {
    // The sends are fixed per instrument; a play in the score sets only gain and pan.
    bool duck;
    double delay;
    double reverb;
};

// Every instrument the synthesizer knows, one row each: the name the score uses, whether its
// steps are drum hits or notes, its sends, and how it draws a note at its own level. The
// score's names, the parser's checks and the rendering all read this table.
struct Instrument {
    const char* name;
    InstrumentKind kind;
    Sends sends;
    void (*render)(Output& out, const Voice& voice);
};

// A row's position is the index stored in NoteEvent::instrument. The name "kick" is also looked up
// by duckCurve, so renaming that row would end the ducking. Among the drums only the riser uses
// the gate; the others have lengths of their own.
const Instrument instrumentTable[] = {
    {"kick",
     InstrumentKind::Drum,
     {false, 0.0, 0.0},
     [](Output& out, const Voice& v) { renderKick(out, v.amp * 0.9, v.seed); }},
    {"snare",
     InstrumentKind::Drum,
     {false, 0.0, 0.22},
     [](Output& out, const Voice& v) { renderSnare(out, v.amp * 0.38, v.seed, false); }},
    {"clap",
     InstrumentKind::Drum,
     {false, 0.0, 0.3},
     [](Output& out, const Voice& v) { renderSnare(out, v.amp * 0.45, v.seed, true); }},
    {"hat",
     InstrumentKind::Drum,
     {false, 0.0, 0.0},
     [](Output& out, const Voice& v) { renderHat(out, v.amp * 0.22, v.seed, 0.035); }},
    {"openhat",
     InstrumentKind::Drum,
     {false, 0.0, 0.1},
     [](Output& out, const Voice& v) { renderHat(out, v.amp * 0.2, v.seed, 0.2); }},
    {"crash",
     InstrumentKind::Drum,
     {false, 0.0, 0.3},
     [](Output& out, const Voice& v) { renderCrash(out, v.amp * 0.3, v.seed); }},
    {"riser",
     InstrumentKind::Drum,
     {false, 0.0, 0.3},
     [](Output& out, const Voice& v) { renderRiser(out, v.amp * 0.5, v.seed, v.gate); }},
    {"bass",
     InstrumentKind::Pitched,
     {true, 0.0, 0.0},
     [](Output& out, const Voice& v) { renderBass(out, v.amp * 0.42, v.frequency, v.gate); }},
    {"pad",
     InstrumentKind::Pitched,
     {true, 0.0, 0.35},
     [](Output& out, const Voice& v) { renderPad(out, v.amp * 0.16, v.frequency, v.gate); }},
    {"lead",
     InstrumentKind::Pitched,
     {false, 0.3, 0.25},
     [](Output& out, const Voice& v) { renderLead(out, v.amp * 0.22, v.frequency, v.gate); }},
    {"vox",
     InstrumentKind::Pitched,
     {false, 0.25, 0.5},
     [](Output& out, const Voice& v) { renderVox(out, v.amp * 0.3, v.frequency, v.gate); }},
    {"pluck",
     InstrumentKind::Pitched,
     {true, 0.35, 0.15},
     [](Output& out, const Voice& v) { renderPluck(out, v.amp * 0.16, v.frequency, v.gate); }},
    {"bell",
     InstrumentKind::Pitched,
     {false, 0.3, 0.4},
     [](Output& out, const Voice& v) { renderBell(out, v.amp * 0.25, v.frequency, v.gate); }},
};

// Expects event.instrument to be a valid table index, as findInstrument returns for a known name.
void renderEvent(const NoteEvent& event, uint32_t seed, Buses& buses)
{
    const Instrument& instrument = instrumentTable[event.instrument];
    // Equal-power panning: pan -1..1 becomes an angle of 0..90 degrees. The factor sqrt(2) makes
    // the centre exactly 1 on both sides, while hard left gives 1.414 and 0.
    double angle = (static_cast<double>(event.pan) + 1.0) * pi / 4.0;
    Output out{buses,
               static_cast<int64_t>(event.row) * samplesPerRow,
               std::cos(angle) * std::numbers::sqrt2,
               std::sin(angle) * std::numbers::sqrt2,
               instrument.sends.delay,
               instrument.sends.reverb,
               instrument.sends.duck};
    double amp = static_cast<double>(event.velocity) * static_cast<double>(event.gain);
    // Rows to seconds: at 20 rows per second a gate of 4 rows is 0.2 s.
    double gate = static_cast<double>(event.lengthRows) / builtInRowsPerSecond;
    double frequency = event.note >= 0 ? noteFrequency(event.note) : 0.0;
    instrument.render(out, Voice{amp, seed, frequency, gate});
}

// Ping-pong delay of a dotted eighth (6 rows) with a darkening feedback path; the wet signal
// is added to `mix`.
void runDelay(const std::vector<float>& send, std::vector<double>& mix, int64_t frames)
{
    // 6 * 2205 = 13230 frames, or 0.3 s.
    const int64_t delay = 6 * samplesPerRow;
    std::vector<double> left(static_cast<std::size_t>(delay), 0.0), right(static_cast<std::size_t>(delay), 0.0);
    double toneLeft = 0.0, toneRight = 0.0;
    const double feedback = 0.38, damp = 0.35;
    for (int64_t i = 0; i < frames; ++i) {
        // The lines are ring buffers, so a slot holds what was written 13230 frames ago. It must
        // be read before the writes below replace it.
        std::size_t slot = static_cast<std::size_t>(i % delay);
        double outLeft = left[slot], outRight = right[slot];
        // A one-pole low-pass that sits only in the feedback path, so the first echo is clear and
        // later ones get duller.
        toneLeft += damp * (outLeft - toneLeft);
        toneRight += damp * (outRight - toneRight);
        double input = 0.5 * (send[static_cast<std::size_t>(i) * 2] + send[static_cast<std::size_t>(i) * 2 + 1]);
        // the input enters on the left; each repeat crosses to the other side
        left[slot] = input + feedback * toneRight;
        // A sound is heard on the left after 0.3 s, on the right after 0.6 s at up to 0.38 of that
        // level, then on the left again.
        right[slot] = feedback * toneLeft;
        mix[static_cast<std::size_t>(i) * 2] += 0.5 * outLeft;
        mix[static_cast<std::size_t>(i) * 2 + 1] += 0.5 * outRight;
    }
}

// A small Schroeder reverb per side: eight damped combs in parallel, four all-passes in
// series; the right side's delays are a little longer for width.
struct Comb {
    // Must be given its size before run is called, since its length is the delay in samples.
    std::vector<double> line;
    std::size_t at = 0;
    double store = 0.0;
    double run(double input, double feedback, double damp)
    {
        double output = line[at];
        // A low-pass on the recirculated signal: a higher damp makes the high tones die sooner,
        // and the output itself stays unfiltered.
        store = output * (1.0 - damp) + store * damp;
        line[at] = input + store * feedback;
        if (++at == line.size()) at = 0;
        return output;
    }
};

struct AllPass {
    std::vector<double> line;
    std::size_t at = 0;
    double run(double input)
    {
        double delayed = line[at];
        double output = delayed - input;
        // Half of the delayed signal goes back in, so the stored echoes halve with each pass and
        // spread the combs' output into denser ones.
        line[at] = input + delayed * 0.5;
        if (++at == line.size()) at = 0;
        return output;
    }
};

// Both sides are fed the same mono sum; the stereo image comes only from the right side's delays
// being 23 samples longer, such as 1139 against 1116.
void runReverb(const std::vector<float>& send, std::vector<double>& mix, int64_t frames)
{
    static const int combLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int allPassLengths[4] = {556, 441, 341, 225};
    const int spread = 23;
    Comb combs[2][8];
    AllPass allPasses[2][4];
    for (int side = 0; side < 2; ++side) {
        for (int c = 0; c < 8; ++c)
            combs[side][c].line.assign(static_cast<std::size_t>(combLengths[c] + side * spread), 0.0);
        for (int a = 0; a < 4; ++a)
            allPasses[side][a].line.assign(static_cast<std::size_t>(allPassLengths[a] + side * spread), 0.0);
    }
    // Feedback must stay below 1 for the tail to die out. The wet level looks small because the
    // combs add up: a steady input grows to 1 / (1 - 0.84) = 6.25 in one comb and 50 in eight,
    // which 0.022 brings back to about 1.1.
    const double feedback = 0.84, damp = 0.3, wet = 0.022;
    for (int64_t i = 0; i < frames; ++i) {
        double input = 0.5 * (send[static_cast<std::size_t>(i) * 2] + send[static_cast<std::size_t>(i) * 2 + 1]);
        for (int side = 0; side < 2; ++side) {
            double sum = 0.0;
            for (int c = 0; c < 8; ++c) sum += combs[side][c].run(input, feedback, damp);
            for (int a = 0; a < 4; ++a) sum = allPasses[side][a].run(sum);
            mix[static_cast<std::size_t>(i) * 2 + static_cast<std::size_t>(side)] += wet * sum;
        }
    }
}

// Gain that each kick pulls the ducked bus down by, recovering over about 0.1 s.
std::vector<double> duckCurve(const std::vector<NoteEvent>& events, int64_t frames)
{
    // One value per stereo frame, not per sample, starting at 1 for no ducking.
    std::vector<double> curve(static_cast<std::size_t>(frames), 1.0);
    int kick = findInstrument("kick");
    for (const NoteEvent& event : events) {
        if (event.instrument != kick) continue;
        int64_t start = static_cast<int64_t>(event.row) * samplesPerRow;
        // A kick at full level halves the bus at most; the cap keeps accents and high gains from
        // going deeper.
        double depth = 0.5 * std::min(1.0, static_cast<double>(event.velocity * event.gain));
        // After 0.5 s less than 0.5 % of the dip is left, so the curve can stop there. Kicks
        // beyond the rendered frames fall out at once.
        for (int64_t i = 0; i < seconds(0.5) && start + i < frames; ++i) {
            double t = static_cast<double>(i) / sampleRate;
            // The dip opens over 4 ms, since an instant drop in gain would click.
            double attack = std::min(1.0, t / 0.004);
            double gain = 1.0 - depth * attack * std::exp(-t / 0.09);
            double& slot = curve[static_cast<std::size_t>(start + i)];
            // Where two kicks overlap the lower gain wins, so fast kicks do not multiply into an
            // ever deeper dip.
            slot = std::min(slot, gain);
        }
    }
    return curve;
}

// Master gain of each row from the sections' fades, linear over each section.
double fadeAt(const Score& score, double row)
{
    const Section* section = sectionAt(score, static_cast<int>(row));
    // Past the last section the master is silent.
    if (section == nullptr) return 0.0;
    // The fraction of the section already passed. With a fade from 1 to 0 over rows 100 to 200,
    // row 150 gives 0.5. The next section starts at its own fadeFrom, so the gain may step at the
    // border.
    double along = (row - section->startRow) / static_cast<double>(section->endRow - section->startRow);
    return section->fadeFrom + (section->fadeTo - section->fadeFrom) * along;
}

// A soft knee above `threshold`: below it the signal passes untouched, above it the excess
// is bent smoothly towards 1.
double softLimit(double x, double threshold)
{
    double magnitude = std::fabs(x);
    if (magnitude <= threshold) return x;
    double room = 1.0 - threshold;
    // tanh has slope 1 at zero, so the curve leaves the straight part without a corner. With a
    // threshold of 0.7 an input of 1.259 comes out at about 0.986.
    double bent = threshold + room * std::tanh((magnitude - threshold) / room);
    return x < 0.0 ? -bent : bent;
}

}  // namespace

// Built from the table on the first call and kept for the whole run, so the returned reference
// stays valid and positions match the table's.
const std::vector<std::string>& instrumentNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const Instrument& instrument : instrumentTable) list.emplace_back(instrument.name);
        return list;
    }();
    return names;
}

// The index is not checked, so a -1 from findInstrument has to be caught by the caller.
InstrumentKind instrumentKind(int instrument)
{
    return instrumentTable[instrument].kind;
}

int findInstrument(const std::string& name)
{
    const auto& names = instrumentNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<int>(i);
    }
    return -1;
}

// The limiter drive and the final gain follow the peak of the rows actually rendered, so an
// excerpt can come out at a different level from the same rows in a full render.
Rendered renderScore(const Score& score, int rows)
{
    if (rows <= 0 || rows > score.lengthRows) rows = score.lengthRows;
    const int64_t frames = static_cast<int64_t>(rows) * samplesPerRow;
    const std::size_t count = static_cast<std::size_t>(frames) * 2;
    Buses buses;
    buses.frames = frames;
    buses.dry.assign(count, 0.0f);
    buses.ducked.assign(count, 0.0f);
    buses.delaySend.assign(count, 0.0f);
    buses.reverbSend.assign(count, 0.0f);

    // The whole score is expanded even for an excerpt, so that the seeds below line up with those
    // of a full render.
    std::vector<NoteEvent> events = expandScore(score);
    uint32_t seed = 0x9e3779b9u;
    for (const NoteEvent& event : events) {
        // Advances before the skip below, so an event's seed depends only on its place in the
        // list. The unsigned arithmetic wraps by design.
        seed = seed * 1664525u + 1013904223u;
        if (event.row >= rows) continue;
        renderEvent(event, seed | 1u, buses);
    }

    std::vector<double> duck = duckCurve(events, frames);
    std::vector<double> mix(count, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        // Samples 2n and 2n + 1 share the gain of frame n.
        mix[i] = static_cast<double>(buses.dry[i]) + static_cast<double>(buses.ducked[i]) * duck[i / 2];
    }
    // Both effects read only their own send and add to the mix, so echoes are not fed into the
    // reverb. Tails stop at the last frame.
    runDelay(buses.delaySend, mix, frames);
    runReverb(buses.reverbSend, mix, frames);

    // Section fades, then a gentle limiter: the loudest peaks are driven 2 dB into a soft knee
    // that starts 5 dB below them.
    double peak = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        // Applied after the effects, so delay and reverb tails fade along with the direct sound.
        double fade = fadeAt(score, static_cast<double>(i) / samplesPerRow);
        for (std::size_t side = 0; side < 2; ++side) {
            double& x = mix[static_cast<std::size_t>(i) * 2 + side];
            x *= fade;
            peak = std::max(peak, std::fabs(x));
        }
    }
    // Scales the highest peak to 10^0.1, about 1.259, whatever the level of the mix; a silent mix
    // keeps a factor of 1 instead of dividing by zero.
    const double drive = peak > 0.0 ? std::pow(10.0, 2.0 / 20.0) / peak : 1.0;
    for (double& x : mix) x = softLimit(x * drive, 0.7);

    // A DC blocker (one pole at about 3.5 Hz) after the limiter, since bending the peaks of a
    // lopsided waveform such as the kick's adds an offset; then one fixed gain brings the
    // highest peak to the ceiling.
    double lastIn[2] = {0.0, 0.0}, lastOut[2] = {0.0, 0.0};
    double blockedPeak = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // Samples are interleaved, so the filter keeps a separate history for left and right.
        std::size_t side = i % 2;
        // Passes on changes and lets a constant level leak away by 0.05 % per frame, a time
        // constant of about 45 ms.
        double out = mix[i] - lastIn[side] + 0.9995 * lastOut[side];
        lastIn[side] = mix[i];
        lastOut[side] = out;
        mix[i] = out;
        // Measured again here because removing the offset moves the peaks.
        blockedPeak = std::max(blockedPeak, std::fabs(out));
    }
    const double ceiling = std::pow(10.0, peakCeilingDb / 20.0);
    const double gain = blockedPeak > 0.0 ? ceiling / blockedPeak : 1.0;

    Rendered result;
    result.samples.resize(count);
    double sum[2] = {0.0, 0.0};
    int outPeak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // With a ceiling of about 0.75 the highest peak lands near 24570. The symmetric clamp
        // keeps the value inside the 16-bit range for the cast that follows.
        double scaled = std::clamp(std::round(mix[i] * gain * 32767.0), -32767.0, 32767.0);
        int16_t sample = static_cast<int16_t>(scaled);
        result.samples[i] = sample;
        sum[i % 2] += scaled / 32768.0;
        outPeak = std::max(outPeak, std::abs(static_cast<int>(sample)));
    }
    // -200 dB stands for silence, whose logarithm would be minus infinity; rmsDb uses the same
    // floor.
    result.levels.peakDb = outPeak > 0 ? 20.0 * std::log10(outPeak / 32768.0) : -200.0;
    result.levels.rmsDb = rmsDb(result.samples, 0, frames);
    result.levels.meanLeft = frames > 0 ? sum[0] / static_cast<double>(frames) : 0.0;
    result.levels.meanRight = frames > 0 ? sum[1] / static_cast<double>(frames) : 0.0;
    return result;
}

// Accepts ranges that reach outside the data and cuts them to fit; an empty or silent range gives
// -200.
double rmsDb(const std::vector<int16_t>& samples, int64_t firstFrame, int64_t lastFrame)
{
    int64_t frames = static_cast<int64_t>(samples.size() / 2);
    firstFrame = std::clamp<int64_t>(firstFrame, 0, frames);
    // Uses the already clamped firstFrame as its lower bound, so the order of these two lines
    // matters: a reversed range becomes empty instead of giving a negative count.
    lastFrame = std::clamp<int64_t>(lastFrame, firstFrame, frames);
    double sumSquares = 0.0;
    for (int64_t i = firstFrame * 2; i < lastFrame * 2; ++i) {
        double unit = samples[static_cast<std::size_t>(i)] / 32768.0;
        sumSquares += unit * unit;
    }
    int64_t count = (lastFrame - firstFrame) * 2;
    if (count == 0 || sumSquares <= 0.0) return -200.0;
    // Ten times the logarithm of the mean square equals twenty times that of its root, so no
    // square root is needed. Samples all at 16384 give 0.25, or about -6 dB.
    return 10.0 * std::log10(sumSquares / static_cast<double>(count));
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // Writes the bytes lowest first, as WAV requires, whatever the byte order of the machine.
    auto put32 = [&](uint32_t v) {
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, file);
    };
    auto put16 = [&](uint16_t v) {
        unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, file);
    };
    // The size field has 32 bits, so the data must stay below 4 GiB, about 6.7 hours at 176400
    // bytes per second.
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, file);
    // The bytes that follow this field: 4 for the WAVE tag, 24 for the format chunk and 8 for the
    // data chunk's header, plus the samples.
    put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    // Length of the format chunk's body, the six fields that follow.
    put32(16);
    put16(1);  // PCM
    put16(2);  // stereo
    put32(sampleRate);
    put32(sampleRate * 4);  // bytes per second
    put16(4);               // bytes per frame
    put16(16);              // bits per sample
    std::fwrite("data", 1, 4, file);
    put32(dataBytes);
    for (int16_t sample : samples) put16(static_cast<uint16_t>(sample));
    // The stream's error flag stays set after a failed write, so one check here covers all the
    // writes above.
    bool ok = std::ferror(file) == 0;
    // fclose stands first so that the file is closed even after an error. It also flushes buffered
    // data, so a full disk may only show up here.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}
