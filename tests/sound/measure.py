#!/usr/bin/python3
# Measures captured SCSP output with numpy. Input: raw little-endian int16 stereo
# frames. Usage: measure.py FILE WHAT [args]; prints the figures on one line.
#   tone      dominant frequency (Hz, FFT peak with parabolic interpolation) and the
#             RMS of left and right
#   envelope  KEYOFF: attack end, decay-1 end and release end (sample indexes) and
#             the plateau level in dB below the peak, from the left channel
#   spread    share of the left channel's energy within 3 bins of its peak
#   wobble    WINDOW: max/min of the windowed zero-crossing rate and of the windowed RMS
import sys
import numpy as np

data = np.fromfile(sys.argv[1], dtype='<i2').reshape(-1, 2).astype(np.float64)
left, right = data[:, 0], data[:, 1]
what = sys.argv[2]
rate = 44100.0

if what == 'tone' and not left.any():
    rms = lambda x: float(np.sqrt(np.mean(x * x)))
    print('0 %.3f %.3f' % (rms(left), rms(right)))
elif what == 'tone':
    n = len(left)
    win = np.hanning(n)
    mag = np.abs(np.fft.rfft(left * win))
    k = int(np.argmax(mag[1:])) + 1
    a, b, c = np.log(mag[k - 1] + 1e-9), np.log(mag[k] + 1e-9), np.log(mag[k + 1] + 1e-9)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    rms = lambda x: float(np.sqrt(np.mean(x * x)))
    print('%.3f %.3f %.3f' % ((k + shift) * rate / n, rms(left), rms(right)))
elif what == 'envelope':
    keyoff = int(sys.argv[3])
    env = np.abs(left)
    peak = env[:keyoff].max()
    attack_end = int(np.argmax(env >= peak))
    plateau = env[keyoff - 1]
    decay_end = attack_end + int(np.argmax(env[attack_end:] <= plateau))
    silent = np.nonzero(env[keyoff:] == 0)[0]
    release_end = keyoff + int(silent[0]) if len(silent) else -1
    print('%d %d %d %.3f' % (attack_end, decay_end, release_end, 20 * np.log10(plateau / peak)))
elif what == 'spread':
    mag2 = np.abs(np.fft.rfft(left * np.hanning(len(left)))) ** 2
    k = int(np.argmax(mag2[1:])) + 1
    print('%.4f' % (mag2[k - 3:k + 4].sum() / mag2.sum()))
elif what == 'wobble':
    w = int(sys.argv[3])
    rates, levels = [], []
    for i in range(0, len(left) - w + 1, w):
        seg = left[i:i + w]
        rates.append(np.count_nonzero(np.diff(np.signbit(seg))))
        levels.append(np.sqrt(np.mean(seg * seg)))
    rates, levels = np.array(rates, float), np.array(levels)
    print('%.3f %.3f' % (rates.max() / max(rates.min(), 1), levels.max() / max(levels.min(), 1e-9)))
