#!/usr/bin/python3
"""A second implementation of libmetrovox's analysis in Python, written from the
description of the algorithm and kept deliberately plain, run side by side with the
library over synthesised streams. Tempo, confidence, beat index and last beat time
must agree in every frame.

    reference_model_check.py LIBMETROVOX_SO

Fields that the library holds as floats are numpy.float32 here, and every float
operation is rounded to float32 where the library rounds it.
"""
import ctypes
import math
import sys

import numpy as np

f32 = np.float32
W = np.array([f32((0.355768 - 0.487396*math.cos(2*math.pi*i/1024) + 0.144232*math.cos(4*math.pi*i/1024)
                   - 0.012604*math.cos(6*math.pi*i/1024)) * 3.051850947599719e-05) for i in range(1024)], dtype=np.float32)
BANDS = [(0,1),(2,3),(4,6),(7,10),(11,15),(16,22),(23,31),(32,42),(43,56),(57,73),(74,94),(95,124),(125,159),(160,199),(200,249),(250,309)]
MAXIMA = [0.0]*16  # shared by every detector of the process, like the library's

class Channel:
    """One onset channel: adaptive threshold, onset history, interval chains."""
    def __init__(self, lo, hi, hist, thr, adaptive):
        self.tempo=f32(0); self.anchor=0.0; self.upper=f32(hi); self.lower=f32(lo); self.lastAd=0.0; self.lastCr=0.0
        self.thr=f32(thr); self.adaptive=adaptive; self.weight=f32(0.6); self.slow=f32(0); self.peak=f32(0); self.score=0
        self.N=hist+1; self.h=[0.0]*self.N
    def reset(self):
        self.tempo=f32(0); self.anchor=0.0; self.lastAd=0.0; self.lastCr=0.0; self.slow=f32(0); self.peak=f32(0); self.score=0; self.h=[0.0]*self.N
    def step(self, v, t, cand):
        v=f32(v)
        self.slow = f32(f32(f32(self.slow*f32(99)) + v) * f32(0.01))
        if v > self.peak:
            if v > f32(f32(2)*self.peak) and self.weight < f32(0.6): self.weight=f32(0.6)
            self.peak = f32(f32(f32(self.peak*f32(9)) + v) * f32(0.1))
        self.peak = f32(self.peak*f32(0.999))
        if self.adaptive and t - self.lastAd > 100:
            self.lastAd=t
            self.thr = f32(f32(f32(f32(1)-self.weight)*self.slow) + f32(self.weight*self.peak))
            if t - self.lastCr > 1000: self.weight=f32(self.weight*f32(0.95))
            else: self.weight=f32(self.weight*f32(1.0005))
        if v > self.thr:
            self.lastCr=t
            if v >= cand[0]: cand[0]=v; cand[1]=t
        elif cand[0] > self.thr:
            self.push(cand[1]); cand[0]=f32(0)
    def push(self, t):
        self.h = self.h[1:]+[t]; self.analyse()
    def analyse(self):
        N=self.N; h=self.h; lo=float(self.lower); hi=float(self.upper)
        pmin=60000/hi; pmax=60000/lo
        best=0; bt=f32(0)
        for i in range(0, N-5):
            k=0; d=h[i+1]-h[i]
            if d>pmax: d/=2; k=-1
            if not (pmin<d<pmax): continue
            j=i+1
            while j < N-2:
                e=h[j+1]-h[j]
                if e>pmax:
                    e/=2
                    if abs(e-d)>20: break
                    k-=1
                if e-d>20: break
                if e-d< -20:
                    m=2; ok=False
                    while True:
                        if j+m>=N-1: break
                        e2=h[j+m]-h[j]
                        if e2>pmax or e2-d>10: break
                        if e2-d>=-20: j+=m; k+=m-1; ok=True; break
                        m+=1
                    if not ok: break
                    continue
                j+=1
            n=(j-i)-k; sp=h[j]-h[i]
            if n>best and d>0 and sp>0:
                b=n*60/(sp*0.001)
                if lo<=b<=hi and abs(60000/d-b)<10:
                    best=n; bt=f32(b); self.anchor=h[j-1]
        self.tempo=bt; self.score=best

class Comb:
    """One band's bar comb: 12 ms cells over a 30 s window, difference sums per lag."""
    def __init__(self, lo, hi, secs, cell):
        self.cell=cell; self.cells=[0]*(int(1000/cell*secs)+1); self.K=len(self.cells)-1
        self.wi=-1; self.ws=0.0; self.score=-1; self.min=-1; self.ftempo=0.0; self.mean=0.0; self.level=0.0; self.tempo=f32(0)
        self.setb(lo,hi)
    def setb(self, a, b):
        self.upper=b; self.lower=a if a>90 else 90
        self.sl=int(60000/self.upper/self.cell*4); self.ll=int(60000/self.lower/self.cell*4)
        self.sums=[0]*max(0,self.ll-self.sl+1)
    def update(self, t, v):
        if self.wi<0:
            self.ws=t; self.sums=[0]*len(self.sums); self.min=-1; self.mean=0.0
        tg=min(int((t-self.ws)/self.cell), self.K)
        if self.wi<tg:
            q=int(v*256)
            while self.wi<tg:
                self.wi+=1; w=self.wi; self.cells[w]=q; self.mean+=q/self.K
                if w>self.ll:
                    for L in range(self.sl, self.ll+1):
                        self.sums[L-self.sl]+=abs(self.cells[w]-self.cells[w-L])
                        if w==self.K and (self.min==-1 or self.sums[L-self.sl]<self.min):
                            self.min=self.sums[L-self.sl]; self.ftempo=60000/(self.cell*L*0.25)
        if self.wi==self.K:
            self.wi=-1; self.tempo=f32(self.ftempo); self.level=self.mean; self.score=int(self.mean*0.00390625*self.min)
    def reset(self):
        self.level=0.0; self.tempo=f32(0); self.cells=[0]*len(self.cells)

class Tracker:
    """Votes, adoption, confidence, beat clock and the comb fallback."""
    def __init__(self):
        self.ch=[Channel(80,190,100,0.9,True) for _ in range(6)]
        self.combs=[Comb(80,190,30.0,12) for _ in range(16)]
        self.fallback=False; self.reset()
    def reset(self):
        for c in self.ch: c.reset()
        for c in self.combs: c.reset()
        self.prev=f32(0); self.anchor=0.0; self.grid=0.0; self.cand=[[f32(0),0.0] for _ in range(10)]
        self.tempo=f32(0); self.conf=f32(0); self.lastFrame=0.0; self.beat=0; self.lastVote=0.0; self.lastBeat=0.0
        self.votes=[0]*6
    def setbounds(self, lo, hi):
        for c in self.combs: c.setb(lo,hi)
        for c in self.ch: c.lower=f32(lo); c.upper=f32(hi)
    def update(self, P, t, E):
        if not t > self.lastFrame: self.reset()
        self.lastFrame=t
        for c in range(6): self.ch[c].step(P[c], t, self.cand[c])
        if t - self.lastVote > 500:
            self.consensus(t); self.lastVote=t
            if self.fallback:
                best=None
                for c in self.combs:
                    if c.score>0 and (best is None or c.score<best.score): best=c
                cc=best.tempo if best else f32(0)
                if self.conf<=12 and cc>0: self.conf=f32(12); self.tempo=cc
        if self.tempo>0:
            p=60000/float(self.tempo); k=math.trunc((t-self.anchor)/p); g=self.anchor+k*p
            if t-g < t-self.grid and t-self.lastBeat>200:
                self.lastBeat=t; self.beat+=1
                if self.beat==5: self.beat=1
            self.grid=g
        if self.fallback and self.conf<20:
            for b in range(15): self.combs[b].update(t, float(E[b]))
    def consensus(self, t):
        for i,ci in enumerate(self.ch):
            v=0
            if ci.lower<ci.tempo<ci.upper:
                for j,cj in enumerate(self.ch):
                    if abs(float(cj.tempo)-float(ci.tempo))<0.2:
                        v+= cj.score if j==i else cj.score//2
            self.votes[i]=v
        best=0; win=0; ru=-1
        for c,ch in enumerate(self.ch):
            if ch.h[-1]>0 and t-ch.h[-1]>30000: ch.h=[0.0]*ch.N; ch.score=0
            if self.votes[c]>best: best=self.votes[c]; win=c; ru=-1
            elif self.votes[c]==best: ru=c
        self.conf = f32(self.conf - f32(0.3)) if self.conf>30 else f32(self.conf - f32(0.12))
        wt=self.ch[win].tempo
        if f32(best)>=self.conf and abs(float(wt)-float(self.prev))<1:
            nt=wt
            if ru>=0 and abs(float(wt)-float(self.ch[ru].tempo))<2: nt=f32((wt+self.ch[ru].tempo)*f32(0.5))
            self.tempo=nt; self.anchor=self.ch[win].anchor; self.conf=f32(best)
        self.prev=wt
        if self.conf>99: self.conf=f32(99)

class Detector:
    """Sample intake, frames, power spectrum, band energies, frame times."""
    def __init__(self):
        self.A=np.zeros(1024); self.B=np.zeros(1024); self.p=0; self.n=0; self.tr=Tracker()
    def add(self, x):
        self.n+=1
        if self.n==2147483647: self.n=0
        self.p=(self.p+1)%1024; q=(self.p+512)%1024
        self.A[self.p]=float(f32(x))*float(W[self.p]); self.B[q]=float(f32(x))*float(W[q])
        if self.p==1023: self.frame(self.A); return True
        if self.p==511: self.frame(self.B); return True
        return False
    def frame(self, buf):
        X=np.fft.rfft(buf)
        P=np.empty(512, dtype=np.float32)
        P[0]=f32(X[0].real**2 + X[512].real**2)
        P[1:]=(X.real[1:512]**2 + X.imag[1:512]**2).astype(np.float32)
        E=np.zeros(16,dtype=np.float32)
        for b,(a,z) in enumerate(BANDS):
            MAXIMA[b]*=0.9995
            S=float(np.sum(P[a:z+1].astype(np.float64)))
            if S>0:
                e=math.sqrt(S)
                if e>MAXIMA[b]: MAXIMA[b]=e
                E[b]=f32(e/MAXIMA[b])
        t=self.n*0.022675736961451247
        self.tr.update(P, t, E)


def Synth(kind, bpm, secs, seed):
    """Mono 44.1 kHz samples on the 16-bit scale, as float32."""
    rng = np.random.default_rng(seed)
    sr = 44100
    n = int(secs * sr)
    x = np.zeros(n)
    tt = np.arange(int(0.3 * sr)) / sr
    kick = np.sin(2 * np.pi * (55 + 60 * np.exp(-tt * 30)) * tt) * np.exp(-tt * 8) * 14000
    snare = rng.standard_normal(len(tt)) * np.exp(-tt * 20) * 6000
    hat = rng.standard_normal(len(tt)) * np.exp(-tt * 80) * 2500
    env = np.sin(np.pi * np.arange(int(0.2 * sr)) / (0.2 * sr)) ** 2
    swell = np.sin(2 * np.pi * 2000 * np.arange(len(env)) / sr) * env
    half = 30.0 / bpm
    b = 0
    while int((0.37 + b * half) * sr) < n:
        # A loose player: hits early or late by up to about 25 ms, some left out, some
        # extra ones in between, so that chains break, gaps are halved and extra
        # onsets merged.
        st = int((0.37 + b * half + rng.normal(0, 0.012 if kind == "loose" else 0)) * sr)
        st = max(st, 0)
        if kind == "loose" and rng.random() < 0.08:
            b += 1
            continue

        def add(sig, at=st):
            e = min(n, at + len(sig))
            x[at:e] += sig[:e - at]

        if kind == "loose" and rng.random() < 0.1:
            add(kick * 0.5, st + int(half * sr * rng.uniform(0.2, 0.8)))
        if kind in ("drums", "loose"):
            if b % 2 == 0:
                add(kick if (b // 2) % 2 == 0 else snare + kick * 0.3)
            add(hat)
        else:  # smooth swells of a 2 kHz tone: nothing for the onset channels
            add(swell * (12000 if b % 4 == 0 else 2000))
        b += 1
    if kind in ("drums", "loose"):
        x += rng.standard_normal(n) * 200
    else:
        x += np.sin(2 * np.pi * 3000 * np.arange(n) / sr) * 100
    return np.clip(x, -32767, 32767).astype(np.float32)


def Run(lib, name, samples, fallback=False, bounds=None, reset_at=None):
    h = lib.BPM_Create()
    d = Detector()
    if fallback:
        lib.BPM_setParameter(h, 5, 1.0)
        d.tr.fallback = True
    if bounds:
        lib.BPM_setParameter(h, 7, bounds[1])
        lib.BPM_setParameter(h, 6, bounds[0])
        d.tr.setbounds(*bounds)
    frames = mismatches = 0
    beats = set()
    for i, s in enumerate(samples.tolist()):
        if i == reset_at:
            lib.BPM_setParameter(h, 4, 0.0)
            d.tr.reset()
        lib.BPM_AddSample(h, s)
        if d.add(s):
            frames += 1
            got = [lib.BPM_getParameter(h, k) for k in range(4)]
            want = [float(d.tr.tempo), float(d.tr.conf), d.tr.beat, d.tr.lastBeat]
            beats.add(d.tr.lastBeat)
            if got != want:
                mismatches += 1
                if mismatches <= 5:
                    print("%s: frame %d: library %s, model %s" % (name, frames, got, want))
    lib.BPM_Destroy(h)
    print("%s: %d frames, %d beats, final tempo %.3f, confidence %.2f, combs %s: %d mismatches"
          % (name, frames, len(beats), float(d.tr.tempo), float(d.tr.conf),
             "fed" if any(c.score >= 0 for c in d.tr.combs) else "idle", mismatches))
    return mismatches == 0 and len(beats) > 10


def main():
    lib = ctypes.CDLL(sys.argv[1])
    lib.BPM_Create.restype = ctypes.c_void_p
    lib.BPM_Destroy.argtypes = [ctypes.c_void_p]
    lib.BPM_AddSample.argtypes = [ctypes.c_void_p, ctypes.c_float]
    lib.BPM_getParameter.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    lib.BPM_getParameter.restype = ctypes.c_double
    lib.BPM_setParameter.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_double]
    lib.BPM_setParameter.restype = ctypes.c_int32
    ok = Run(lib, "drums 120", Synth("drums", 120, 16, 1))
    ok &= Run(lib, "drums 93.5, bounds 60-150, reset at 10 s", Synth("drums", 93.5, 18, 3),
              bounds=(60, 150), reset_at=10 * 44100)
    ok &= Run(lib, "loose drums 105", Synth("loose", 105, 20, 5))
    ok &= Run(lib, "loose drums 140, bounds 90-180", Synth("loose", 140, 20, 6), bounds=(90, 180))
    ok &= Run(lib, "swells 120, fallback", Synth("swells", 120, 31, 200), fallback=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
