/*
 * Turns a calibrated CMYK record into Lab colours and into an ICC output profile. The forward path
 * mixes the XYZ values of the overprinted inks by area coverage, darkens them by black and adapts
 * them to D50. The inverse path has no closed formula, so it fits ink amounts against that same
 * forward model. Both directions are sampled into lookup tables while the profile is built, so the
 * model is needed just for the duration of the build.
 */
#include "platform/color/CalibratedCmyk.h"

#include <algorithm>
#include <cmath>

namespace platform::color {

namespace {

struct Model {
    cmsCIEXYZ white;
    cmsCIEXYZ ink[8];  // paper, C, M, Y, CM, CY, CMY, MY
    double gain;
};

cmsCIEXYZ Xyz(const double* v)
{
    return cmsCIEXYZ{v[0], v[1], v[2]};
}

// Entries 6 to 26 of the record hold seven XYZ triples, in the ink order of Model after paper; i =
// 6 reads entries 24 to 26. Paper itself is the white point.
Model ModelOf(const CalCMYKRecord& r)
{
    Model m;
    m.white = Xyz(&r.values[0]);
    m.ink[0] = m.white;
    for (int i = 0; i < 7; ++i)
        m.ink[i + 1] = Xyz(&r.values[6 + 3 * i]);
    // A gain outside 0.1 to 10, or NaN, fails the comparison and becomes 1, which leaves the
    // coverages linear.
    m.gain = r.tail[0] > 0.1 && r.tail[0] < 10 ? r.tail[0] : 1.0;
    return m;
}

// Solid and empty ink stay fixed at 1 and 0 while the gain bends the values between: 0.5 with gain
// 2 gives 1 - 0.25 = 0.75. The clamp keeps the base of pow from going negative.
double Coverage(double v, double gain)
{
    return 1.0 - std::pow(1.0 - std::clamp(v, 0.0, 1.0), gain);
}

cmsCIELab ToLab(const Model& model, double c, double m, double y, double k)
{
    c = Coverage(c, model.gain);
    m = Coverage(m, model.gain);
    y = Coverage(y, model.gain);
    k = Coverage(k, model.gain);
    // The chance of each overprint if the inks fall independently; the eight weights sum to 1.
    // Their order must match Model::ink, where MY comes last, after CMY.
    const double w[8] = {(1 - c) * (1 - m) * (1 - y),
                         c * (1 - m) * (1 - y),
                         (1 - c) * m * (1 - y),
                         (1 - c) * (1 - m) * y,
                         c * m * (1 - y),
                         c * (1 - m) * y,
                         c * m * y,
                         (1 - c) * m * y};
    cmsCIEXYZ sum{0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        sum.X += w[i] * model.ink[i].X;
        sum.Y += w[i] * model.ink[i].Y;
        sum.Z += w[i] * model.ink[i].Z;
    }
    // Black is taken as a perfect absorber, so k = 1 gives XYZ zero whatever the other inks are.
    sum.X *= 1 - k;
    sum.Y *= 1 - k;
    sum.Z *= 1 - k;
    // The paper white becomes the D50 white of the connection space.
    cmsCIEXYZ adapted;
    cmsAdaptToIlluminant(&adapted, &model.white, cmsD50_XYZ(), &sum);
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &adapted);
    return lab;
}

// Least-squares fit of cyan, magenta and yellow for a fixed black (Gauss-Newton
// with a numeric Jacobian, kept inside the unit cube).
void FitCmy(const Model& model, const cmsCIELab& target, double k, double cmy[3])
{
    // The incoming cmy is the starting point and is overwritten by the result. A target outside
    // the reachable colours ends at a nearby compromise, not an error.
    for (int iter = 0; iter < 20; ++iter) {
        const cmsCIELab at = ToLab(model, cmy[0], cmy[1], cmy[2], k);
        const double r[3] = {at.L - target.L, at.a - target.a, at.b - target.b};
        double j[3][3];
        for (int p = 0; p < 3; ++p) {
            double probe[3] = {cmy[0], cmy[1], cmy[2]};
            // Stepping towards the middle keeps the probe inside 0..1; at 1 a forward step would
            // be clamped away and the derivative would read as zero.
            const double h = probe[p] > 0.5 ? -1e-3 : 1e-3;
            probe[p] += h;
            const cmsCIELab d = ToLab(model, probe[0], probe[1], probe[2], k);
            j[0][p] = (d.L - at.L) / h;
            j[1][p] = (d.a - at.a) / h;
            j[2][p] = (d.b - at.b) / h;
        }
        // Solve (J^T J + lambda I) step = -J^T r.
        double a[3][3], g[3];
        for (int p = 0; p < 3; ++p) {
            g[p] = 0;
            for (int q = 0; q < 3; ++q) {
                // The small diagonal term keeps the pivots above zero even when inks have no
                // effect. At k = 1 the Jacobian is all zero, and the step comes out as 0 instead
                // of 0/0.
                a[p][q] = p == q ? 1e-3 : 0;
                for (int e = 0; e < 3; ++e)
                    a[p][q] += j[e][p] * j[e][q];
            }
            for (int e = 0; e < 3; ++e)
                g[p] -= j[e][p] * r[e];
        }
        // Elimination needs no row swaps because the damped matrix is symmetric and positive
        // definite.
        for (int p = 0; p < 3; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                const double f = a[q][p] / a[p][p];
                for (int s = p; s < 3; ++s)
                    a[q][s] -= f * a[p][s];
                g[q] -= f * g[p];
            }
        }
        double step[3];
        for (int p = 2; p >= 0; --p) {
            double v = g[p];
            for (int q = p + 1; q < 3; ++q)
                v -= a[p][q] * step[q];
            step[p] = v / a[p][p];
        }
        double moved = 0;
        for (int p = 0; p < 3; ++p) {
            const double next = std::clamp(cmy[p] + step[p], 0.0, 1.0);
            // Measured after clamping, so a fit pressed against the edge of the cube also counts
            // as settled.
            moved += std::fabs(next - cmy[p]);
            cmy[p] = next;
        }
        if (moved < 1e-5)
            break;
    }
}

struct Cargo {
    Model model;
};

int SampleForward(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const Model& model = static_cast<Cargo*>(cargo)->model;
    const cmsCIELab lab = ToLab(model, in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

int SampleInverse(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const Model& model = static_cast<Cargo*>(cargo)->model;
    cmsCIELab target;
    cmsLabEncoded2Float(&target, in);
    double cmy[3] = {0.5, 0.5, 0.5};
    FitCmy(model, target, 0.0, cmy);
    // Grey component replacement: black takes over the grey part of dark colours.
    const double grey = std::min({cmy[0], cmy[1], cmy[2]});
    // Black starts once the smallest ink passes 0.25 and is full at 1: a grey of 0.625 gives k =
    // 0.5.
    const double k = std::clamp((grey - 0.25) / 0.75, 0.0, 1.0);
    if (k > 0) {
        for (double& v : cmy)
            v = std::max(0.0, v - k * 0.5);
        // The lowered inks are just a better starting point, each down by 0.25 when k = 0.5; this
        // second fit brings the colour back towards the target with black held fixed.
        FitCmy(model, target, k, cmy);
    }
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<cmsUInt16Number>(std::lround(cmy[i] * 65535.0));
    out[3] = static_cast<cmsUInt16Number>(std::lround(k * 65535.0));
    return 1;
}

bool AddLut(cmsHPROFILE profile, cmsTagSignature tag, int inputs, int outputs, int points, cmsSAMPLER16 sampler,
            Cargo& cargo)
{
    // The ICC lookup-table types need curves on both sides of the grid; identity ones.
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, inputs, outputs);
    if (!lut)
        return false;
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, points, inputs, outputs, nullptr);
    // Sampling calls the sampler for each grid node before this returns, so the cargo may live on
    // the caller's stack.
    bool ok = clut && cmsStageSampleCLut16bit(clut, sampler, &cargo, 0) &&
              cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, inputs, nullptr)) &&
              cmsPipelineInsertStage(lut, cmsAT_END, clut);
    if (ok) {
        clut = nullptr;  // owned by the pipeline now
        ok = cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, outputs, nullptr)) &&
             cmsWriteTag(profile, tag, lut);
    }
    // Still set when sampling or an insertion failed before the pipeline took the stage; otherwise
    // freeing the pipeline frees it too.
    if (clut)
        cmsStageFree(clut);
    // The profile keeps its own copy of the written tag, so the pipeline is released on success as
    // well.
    cmsPipelineFree(lut);
    return ok;
}

}  // namespace

cmsCIELab CalibratedCmykToLab(const CalCMYKRecord& record, double c, double m, double y, double k)
{
    return ToLab(ModelOf(record), c, m, y, k);
}

cmsHPROFILE BuildCalibratedCmyk(const CalCMYKRecord& record)
{
    Cargo cargo{ModelOf(record)};
    // Written as negated comparisons so that NaN is refused too; the adaptation to D50 divides by
    // values derived from this white.
    if (!(cargo.model.white.Y > 0.1) || !(cargo.model.white.X > 0.1) || !(cargo.model.white.Z > 0.1))
        return nullptr;
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    if (!p)
        return nullptr;
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetWide(mlu, "en", "US", L"Calibrated CMYK");
    // The grids have 9^4 = 6561 nodes forward and 17^3 = 4913 inverse, where each node costs one
    // or two fits. The first failure skips the remaining steps.
    const bool ok = mlu && cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu) &&
                    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
                    AddLut(p, cmsSigAToB0Tag, 4, 3, 9, SampleForward, cargo) &&
                    AddLut(p, cmsSigBToA0Tag, 3, 4, 17, SampleInverse, cargo);
    if (mlu)
        cmsMLUfree(mlu);
    if (!ok) {
        cmsCloseProfile(p);
        return nullptr;
    }
    // The caller owns the profile and closes it with cmsCloseProfile.
    return p;
}

}  // namespace platform::color
