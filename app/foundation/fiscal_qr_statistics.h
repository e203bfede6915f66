#pragma once
// How well the fiscal QR codes match their receipts: counters in the
// settings store that the support pages read.
class TSettingsStore;

// Counts one checked QR code: 1 more in "QrCount" and, by the absolute
// difference between the QR time and the receipt's time, 1 more in
// "QrDelta1s" (1 s), "QrDelta2s" (2 s) or "QrDeltaMore2s" (more than 2 s); a
// difference of 0 counts only in "QrCount". Each value is read as an
// integer, 0 when missing or not a number. A failed save raises the store's
// exception.
void RecordQrDelta(TSettingsStore& AStore, int ASeconds);
// The same over the process-wide settings store.
void RecordQrDelta(int ASeconds);
