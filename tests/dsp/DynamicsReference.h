#pragma once

// Reference values computed offline by dynamics_reference.py (see there for how).
namespace selvaneamp::test::reference
{
struct CurveCase
{
    int gainMode;
    double threshold, ratio, knee, range, levelDb, expectedDb;
};
struct TaperCase
{
    int voicing;
    double knob, expectedDb;
};
struct DiodeCase
{
    bool asymmetric;
    double rf, current, volts;
};
struct ResponseCase
{
    int rate, voicing;
    float knobs[5];
    double volumeDb, hz, db, phase;
};
#include "DynamicsReference.inc"
} // namespace selvaneamp::test::reference
