#pragma once

// Measuring range of the profile sensor in millimetres.
struct TMeasuringRange {
    double XStart = 0.0;
    double XEnd = 30.0;
    double ZEnd = 60.0;
};

struct structIPAddress {
    int A = 192, B = 168, C = 100, D = 1;
};

// Number of profile sensors (and address records) this build drives.
constexpr int AmountOfScanners = 1;

// The profile sensor's part of the program settings: address, port, matrix window and peak search.
// Owner: the UI thread writes it; the acquisition thread writes Range (whole values) when it connects.
struct ProfileSensorSettings {
    structIPAddress IPAdresses[AmountOfScanners];
    TMeasuringRange Range;
    double EncoderRange = 1.0;
    int Port = 32001;
    bool UseRiruScanner = false;
    int PeakSearchMethod = 0;
    int StartZ = 0;
    int AmountOfLines = 2048;
    int Frequency = 175;
    bool UseAdminMode = false;
    int TypeOfPeak = 0;

    TMeasuringRange GetRange() const { return Range; }
    void SetRange(TMeasuringRange value) { Range = value; }
    double GetEncoderRange() const { return EncoderRange; }
    void SetEncoderRange(double value) { EncoderRange = value; }
};
