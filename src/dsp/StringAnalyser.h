#pragma once

#include "foundation/Preferences.h"

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
class TunerTap;

struct StringReading
{
    std::uint8_t state = 0; // one of StringAnalyser::ReadingState
    float cents = 0.0f;
    float frequencyHz = 0.0f;
    float targetHz = 0.0f;
    float uncertaintyCents = 0.0f;
    float levelDb = -200.0f; // -200 = none
};

struct StringResults
{
    std::int32_t stringCount = 0;
    std::array<StringReading, 6> strings{};
    float windowMs = 0.0f;
    double endSeconds = 0.0; // decimated time since the last reset
    std::int32_t generation = 0;
    std::uint8_t singleString = 0; // exactly one string confirmed
};

// The polyphonic tuner: finds which strings of a tuning ring in a strum and reads each one in
// cents against its target. Runs on the message thread; each feed pulls the new tap samples,
// decimates them to about 2400 Hz, watches for onsets and mains hum, and advances a time-sliced
// analysis (whole window, then each half) within a fixed work budget. Allocates only in prepare.
class StringAnalyser
{
public:
    static constexpr int kMaxStrings = 6;
    static constexpr int kRingSize = 16384;
    static constexpr int kMaxFft = 8192;
    static constexpr int kMaxPeaks = 1024;
    static constexpr int kMaxTrackers = 128;
    static constexpr int kMaxClaims = 128;
    static constexpr int kMaxGroups = 128;
    static constexpr int kMaxGroupMembers = 8;
    static constexpr int kMaxGroupBins = 512;
    static constexpr int kMaxPartials = 40;
    static constexpr int kMaxHumHarmonics = 20;
    static constexpr double kWorkPerFeed = 2000000.0;

    enum ReadingState : std::uint8_t
    {
        none = 0,
        unsure = 1,  // present, but not measurable
        reading = 2, // within 100 cents of the target
        farOff = 3   // more than 100 cents away
    };

    // One point of a string's partial series for the inharmonicity fit: x = k^2, y = ln(omega / k).
    struct Observation
    {
        double x = 0.0, y = 0.0, variance = 0.0;
        bool active = true;
        bool protectedPoint = false; // never dropped as an outlier
    };

    // y = a + 0.5 ln(1 + B x) with a Gaussian prior on B.
    struct SeriesFit
    {
        bool ok = false;
        double a = 0.0, B = 0.0;
        double varA = 0.0, covAB = 0.0, varB = 0.0;

        // Variance of ln(frequency) predicted for partial k.
        double predictionVariance(int k) const;
        // Predicted omega (or Hz, in the units of the observations) of partial k.
        double predict(int k) const;
    };

    StringAnalyser();

    void prepare(double sampleRate);
    void reset();
    // Copies the row (count clamped to 1..6), sets the A4 reference (440 when not positive) and
    // recomputes targets; cancels an analysis in progress.
    void setTuning(const Tuning& row, double referenceHz);
    void feed(const TunerTap& tap, double sampleRate, int floorDb);

    const StringResults& results() const { return published; }
    static void clearReadings(StringResults& r);
    void clearGroups();

    static SeriesFit fitInharmonicity(const Observation* observations, int count);

    // Set by feed, cleared and latched by the owner.
    std::uint8_t polyViewActive = 0;
    std::uint8_t fedSinceReset = 0;

    // State seen by the owner and by tests.
    const Tuning& tuning() const { return row; }
    int stringCount() const { return strings; }
    double targetHz(int s) const { return targets[static_cast<std::size_t>(s)]; }
    double highestFrequency() const { return highestHz; }
    double upperFrequency() const { return upperHz; }
    int decimationFactor() const { return decimation; }
    double analysisRate() const { return fa; }
    std::uint64_t decimatedSamples() const { return decimatedCount; }
    std::int32_t noteGeneration() const { return generation; }
    bool analysing() const { return inProgress; }
    double humFrequency() const { return humHz; }
    std::uint32_t humHarmonics() const { return humMask; }
    double lastFeedWork() const { return feedWork; }
    double largestStepWork() const { return maxStepWork; }

private:
    struct Biquad
    {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double s1 = 0, s2 = 0;
        double run(double x);
        void clear() { s1 = s2 = 0.0; }
    };

    struct Peak
    {
        double frequencyHz = 0.0;
        double magnitude = 0.0;
        bool valid = false;
    };

    struct Candidate
    {
        std::int32_t kind = 0; // 0 none, 1 found directly, 2 claimed
        bool onlyKnownClaims = false;
        double lowerHz = 0.0, upperHz = 0.0;
        std::int32_t partialCount = 0;
    };

    struct Claim
    {
        double frequencyHz = 0.0;
        bool known = false; // a hum harmonic or a harmonic of a known string
    };

    struct Tracker
    {
        std::int32_t string = -1; // -1 for a hum harmonic
        std::int32_t partial = 0;
        bool claimed = false;
        bool excluded = false;
        bool active = false;
        double omega = 0.0;
        double decay = 0.0;
        double ampRe = 0.0, ampIm = 0.0;
        double priorOmega = 0.0, priorOmegaSd = 0.0;
        double priorSeriesVar = 0.0; // of the series' prediction behind the prior, in (ln f)^2
        double priorDecay = 0.0, priorDecaySd = 0.0;
        double lowerOmega = 0.0, upperOmega = 0.0;
        double omegaVar = 0.0;
    };

    struct Group
    {
        std::int32_t firstTracker = 0, count = 0, loBin = 0, hiBin = 0;
        double energy = 0.0, residual = 0.0, cost = 0.0;
    };

    // Per-unit-amplitude spectrum of one tracker at one bin and its exponent derivatives.
    struct BinTerms
    {
        std::complex<double> P, Q, dP, dQ;
    };

    // What the geometric sums of one bin need of z^n: 1 - z^n, 1 + (n - 1) z^n, n z^n.
    struct ZnTerms
    {
        std::complex<double> oneMinus, onePlusScaled, scaled;
    };

    // Per-tracker factors of the closed-form model, shared by all bins.
    struct ModelFactors
    {
        std::complex<double> z, zn, zm, zmn; // e^(iw - s), e^(n(iw - s)), and the mirror's
        bool mirror = false;
    };

    // Front end and scheduling.
    void applyTuning();
    void cancelAnalysis();
    void process(const float* samples, int n);
    void onsetStage(double y, double transientPower);
    void measureHum();
    void advance();
    int step();
    void segment(std::uint64_t& start, int& n) const;
    bool computeSpectrum(std::uint64_t start, int n);
    void combinePasses();
    void fft(std::complex<double>* data, int size);
    double singleFrequencyDft(const double* windowed, int count, double hz) const;

    // Partial search, fitting and judgement.
    bool isMainsHarmonic(double f, double tol) const;
    bool isHumHarmonic(double f, double tol) const;
    int claimOf(double f) const;
    double centreAmplitude(const Tracker& t) const;
    double trackerHz(const Tracker& t) const;
    void addClaim(double hz, bool known);
    void seedStrings();
    void searchPartials(int s, double f1);
    void buildTrackers();
    void reseedClaimed();
    void moveSeries(int s, double omega);
    void recentre();
    void groupTrackers();
    void refitGroup(int g, int iteration);
    void refitFromWholeWindow(int g);
    bool apartFromWholeWindow(int g) const;
    void keepWholeWindowFit();
    void fitGroup(int g, int maxIterations, bool amplitudesOnly);
    void measureLevels();
    void judgeString(int s, StringResults& r, double toleranceCents);
    SeriesFit predictFromSiblings(int s, int trackerIndex) const;
    bool stringPitch(int s, int trackerIndex, double& hz, double& sdCents);
    bool claimHolds(int s);
    double claimReach(const Tracker& t) const;
    bool hasSubharmonicSupport(int s, double hz) const;
    bool partialCollides(int trackerIndex) const;
    // collides: which of the string's partials collide, as stringPitch found them.
    double weightAmplitude(int trackerIndex, const std::array<bool, kMaxPartials + 1>& collides) const;
    static bool resolvedApart(const Tracker& a, const Tracker& b);
    bool loudEnough(int s) const;
    void testClaim(int s);
    bool readInWhole(int s) const;
    double halvesDecay(int s, const Tracker& t1);
    void requestRetry(int s, double hz, bool steady);
    int partialOneTracker(int s) const;

    // Model and solver.
    ModelFactors factorsOf(double omega, double decay) const;
    BinTerms binTerms(const ModelFactors& f, double omega, double decay, int bin, bool derivatives) const;
    void geometricSums(std::complex<double> u, std::complex<double> z, const ZnTerms& zn, std::complex<double>& G,
                       std::complex<double>* H) const;
    std::complex<double> twiddle(std::int64_t index) const;
    std::complex<double> trackerModel(const Tracker& t, const ModelFactors& f, int bin) const;
    void groupTarget(const Group& g, std::complex<double>* target);
    double penalty(const Tracker& t, double omega, double decay) const;

    // Configuration.
    Tuning row;
    int strings = 6;
    double referenceHz = 440.0;
    std::array<double, kMaxStrings> targets{};
    std::array<int, kMaxStrings> order{};
    double highestHz = 0.0;
    double upperHz = 0.0;
    double levelFloor = 0.001;
    int lastFloorDb = 0;
    bool floorSet = false;

    // Rates and filters.
    double lastRate = 0.0;
    double rate = 48000.0;
    int decimation = 20;
    double fa = 2400.0;
    std::array<Biquad, 4> antiAlias{};
    Biquad transient;
    int onsetHop = 24;
    int hop = 600;
    int minLength = 2400;
    int reanalyseAfter = 480;
    double fastCoeff = 0.0;
    double slowCoeff = 0.0;

    // Signal state.
    std::vector<float> ring;
    std::uint64_t decimatedCount = 0;
    int groupCounter = 0;
    double groupSum = 0.0;
    double s1 = 0.0, s2 = 0.0;
    std::array<double, 15> onsetHistory{};
    bool noteFlag = false;
    std::uint64_t onsetPosition = 0;
    std::int32_t generation = 0;
    double signalPower = 0.0;
    double peakPower = 0.0;
    bool peakValid = false;
    double humHz = 0.0;
    std::uint32_t humMask = 0;
    std::uint64_t lastHumCheck = 0;
    double work = 0.0;
    double feedWork = 0.0;
    double maxStepWork = 0.0;
    std::vector<float> tapBuffer;
    std::uint32_t readPosition = 0;
    bool tapRead = false;

    // Analysis state.
    bool inProgress = false;
    std::int32_t analysisGeneration = 0;
    std::uint64_t windowStart = 0;
    int windowLength = 0;
    double windowSeconds = 0.0;
    int pass = 0;
    int state = 0;
    int iteration = 0;
    int groupIndex = 0;
    int stringIndex = 0;
    bool retryRequested = false;
    int retries = 0;
    std::uint64_t lastAnalysisPosition = 0;
    std::int32_t lastAnalysedGeneration = -1;
    double snapshotHumHz = 0.0;
    std::uint32_t snapshotHumMask = 0;

    // Spectrum of the current segment.
    int segmentLength = 0;                     // n
    int fftSize = 0;                           // N
    double T = 0.0;                            // segment seconds
    double delta = 0.0;                        // 2 pi / n
    std::complex<double> windowStep{1.0, 0.0}; // e^(i delta)
    double binStep = 0.0;                      // 2 pi / N
    std::vector<std::complex<double>> spectrum;
    std::vector<std::complex<double>> humWork;
    std::vector<double> humStretch; // the windowed stretch of the hum measurement
    std::vector<double> humHalves;  // its two halves, each under its own window
    std::vector<double> magnitudes;
    std::vector<double> humMagnitudes;
    std::vector<double> powers;
    std::vector<std::complex<double>> twiddles; // e^(-2 pi i k / 8192), k < 4096
    std::array<double, 16> powerSums{};         // sum of t^m / m! over the segment, for the series form
    double noisePower = 0.0;
    double noiseMagnitude = 0.0;
    double fitScale = 1.0;
    std::vector<Peak> peaks;
    int peakCount = 0;
    double strongestPeak = 0.0;
    double seedThreshold = 0.0;

    // Strings, claims and trackers of the current pass.
    std::array<Candidate, kMaxStrings> candidates{};
    std::array<std::array<double, kMaxPartials + 1>, kMaxStrings> partials{};
    std::array<Claim, kMaxClaims> claims{};
    int claimCount = 0;
    std::array<double, kMaxStrings> knownFundamental{};
    std::array<Tracker, kMaxTrackers> trackers{};
    int trackerCount = 0;
    std::array<Group, kMaxGroups> groups{};
    int groupCount = 0;
    std::array<std::array<double, kMaxStrings>, 3> decayRate{};
    std::array<int, kMaxStrings> decayPartial{};     // whose decay the halves compare
    std::array<bool, kMaxStrings> decayComparable{}; // some partial is clear of the other strings
    std::array<std::array<double, kMaxPartials + 1>, kMaxStrings> partialWeight{};
    std::array<std::array<bool, kMaxPartials + 1>, kMaxStrings> partialCollision{};
    std::array<bool, kMaxStrings> replaced{};
    std::array<double, kMaxStrings> levelAmplitude{};
    std::array<bool, kMaxStrings> claimFailed{}; // claimed strings found absent in this pass
    double largestLevelAmplitude = 0.0;
    bool unexplainedMains = false;

    // Fit work storage.
    std::vector<std::complex<double>> target;   // group bins after outside models are removed
    std::vector<std::complex<double>> model;    // sum of member models
    std::vector<std::complex<double>> jacobian; // bins x parameters
    std::vector<double> normal, factor;         // parameters^2
    std::array<Tracker, kMaxTrackers> savedTrackers{};
    std::array<Group, kMaxGroups> savedGroups{};
    std::array<Tracker, kMaxGroupMembers> rememberedMembers{};
    struct PartialFit
    {
        double omega = 0.0, decay = 0.0;
        bool fitted = false;
    };
    std::array<std::array<PartialFit, kMaxPartials + 1>, kMaxStrings> wholeWindowFit{}; // a start for the halves
    bool wholeRestartPending = false;                     // the group just refit starts again from wholeWindowFit
    const PartialFit* wholeFitOf(const Tracker& t) const; // null where the whole window fitted none

    // Results.
    std::array<StringResults, 3> passResults{};
    StringResults published;
};
} // namespace selvaneamp::core
