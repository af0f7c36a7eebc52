// Working memory, the float row copy and the Lanczos weights of the generic build, and the check
// that lets the supersampling kernels round their scaled sums to the nearest integer.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "resize/ResizeSuperSums.h"
#include "resize/ResizeInternal.h"

namespace resize {

// The Lanczos kernel with a = 3 at x = i / 100 for i = 0..300, then 0 so that x = 3.00 has a
// right neighbour.
const float ResizeLanczos3Table[kResizeLanczosTableSize] = {
    1.0f,
    0.9998172521591187f,
    0.9992690682411194f,
    0.9983559846878052f,
    0.997078537940979f,
    0.995437741279602f,
    0.9934347867965698f,
    0.9910711646080017f,
    0.9883485436439514f,
    0.9852690696716309f,
    0.9818348288536072f,
    0.9780485033988953f,
    0.9739127159118652f,
    0.9694306254386902f,
    0.9646055102348328f,
    0.9594408273696899f,
    0.9539403915405273f,
    0.9481082558631897f,
    0.9419485926628113f,
    0.9354659914970398f,
    0.9286651015281677f,
    0.9215508699417114f,
    0.9141284227371216f,
    0.9064032435417175f,
    0.8983808755874634f,
    0.8900670409202576f,
    0.8814678192138672f,
    0.8725893497467041f,
    0.8634380102157593f,
    0.8540204167366028f,
    0.8443431854248047f,
    0.8344132900238037f,
    0.8242378234863281f,
    0.813823938369751f,
    0.8031790256500244f,
    0.7923105955123901f,
    0.7812263369560242f,
    0.7699339389801025f,
    0.7584414482116699f,
    0.7467567324638367f,
    0.7348880171775818f,
    0.7228434085845947f,
    0.7106313705444336f,
    0.6982601881027222f,
    0.6857384443283081f,
    0.6730745434761047f,
    0.660277247428894f,
    0.6473550796508789f,
    0.6343168616294861f,
    0.621171236038208f,
    0.6079270839691162f,
    0.5945931673049927f,
    0.5811783075332642f,
    0.5676913261413574f,
    0.5541410446166992f,
    0.5405362248420715f,
    0.5268858075141907f,
    0.5131984353065491f,
    0.4994828999042511f,
    0.48574793338775635f,
    0.47200220823287964f,
    0.45825427770614624f,
    0.4445127248764038f,
    0.43078604340553284f,
    0.41708260774612427f,
    0.40341076254844666f,
    0.3897787630558014f,
    0.37619471549987793f,
    0.36266669631004333f,
    0.34920260310173035f,
    0.33581027388572693f,
    0.3224973976612091f,
    0.30927154421806335f,
    0.2961401641368866f,
    0.28311052918434143f,
    0.2701898217201233f,
    0.2573850452899933f,
    0.244703009724617f,
    0.23215046525001526f,
    0.21973389387130737f,
    0.20745967328548431f,
    0.19533397257328033f,
    0.18336281180381775f,
    0.17155201733112335f,
    0.15990722179412842f,
    0.1484338790178299f,
    0.13713723421096802f,
    0.1260223537683487f,
    0.11509409546852112f,
    0.10435713082551956f,
    0.09381590783596039f,
    0.08347468078136444f,
    0.07333749532699585f,
    0.06340816617012024f,
    0.05369032174348831f,
    0.04418737068772316f,
    0.03490249067544937f,
    0.025838667526841164f,
    0.0169986542314291f,
    0.008384990505874157f,
    0.0f,
    -0.00815421063452959f,
    -0.016075754538178444f,
    -0.023762959986925125f,
    -0.03121436946094036f,
    -0.03842874988913536f,
    -0.0454050675034523f,
    -0.05214251950383186f,
    -0.058640506118535995f,
    -0.06489863246679306f,
    -0.07091672718524933f,
    -0.07669480890035629f,
    -0.08223310858011246f,
    -0.08753206580877304f,
    -0.09259230643510818f,
    -0.09741466492414474f,
    -0.1020001545548439f,
    -0.10634999722242355f,
    -0.11046559363603592f,
    -0.11434852331876755f,
    -0.11800055205821991f,
    -0.1214236170053482f,
    -0.12461983412504196f,
    -0.12759147584438324f,
    -0.13034100830554962f,
    -0.13287101686000824f,
    -0.13518427312374115f,
    -0.13728368282318115f,
    -0.13917231559753418f,
    -0.14085334539413452f,
    -0.1423301249742508f,
    -0.14360612630844116f,
    -0.14468492567539215f,
    -0.14557026326656342f,
    -0.1462659388780594f,
    -0.14677591621875763f,
    -0.14710421860218048f,
    -0.14725501835346222f,
    -0.1472325325012207f,
    -0.14704109728336334f,
    -0.1466851383447647f,
    -0.14616912603378296f,
    -0.1454976350069046f,
    -0.14467528462409973f,
    -0.1437067687511444f,
    -0.14259682595729828f,
    -0.14135023951530457f,
    -0.13997188210487366f,
    -0.13846658170223236f,
    -0.13683928549289703f,
    -0.13509491086006165f,
    -0.13323841989040375f,
    -0.1312747597694397f,
    -0.12920895218849182f,
    -0.12704595923423767f,
    -0.12479076534509659f,
    -0.12244836241006851f,
    -0.12002372741699219f,
    -0.11752180010080338f,
    -0.11494752764701843f,
    -0.11230580508708954f,
    -0.10960152745246887f,
    -0.10683951526880264f,
    -0.10402458906173706f,
    -0.10116149485111237f,
    -0.09825494885444641f,
    -0.09530959278345108f,
    -0.09233003109693527f,
    -0.08932080119848251f,
    -0.08628635853528976f,
    -0.0832311138510704f,
    -0.08015938103199005f,
    -0.07707541435956955f,
    -0.07398337870836258f,
    -0.07088735699653625f,
    -0.06779133528470993f,
    -0.06469923257827759f,
    -0.06161484494805336f,
    -0.05854190140962601f,
    -0.05548400804400444f,
    -0.052444688975811005f,
    -0.049427349120378494f,
    -0.04643530026078224f,
    -0.043471742421388626f,
    -0.040539760142564774f,
    -0.037642333656549454f,
    -0.03478233516216278f,
    -0.03196250647306442f,
    -0.029185494408011436f,
    -0.026453813537955284f,
    -0.02376987226307392f,
    -0.021135952323675156f,
    -0.018554221838712692f,
    -0.016026731580495834f,
    -0.013555408455431461f,
    -0.011142062954604626f,
    -0.008788385428488255f,
    -0.0064959474839270115f,
    -0.004266201052814722f,
    -0.0021004800219088793f,
    0.0f,
    0.0020341400522738695f,
    0.00400095758959651f,
    0.005899585783481598f,
    0.0077292718924582005f,
    0.009489375166594982f,
    0.011179368942975998f,
    0.012798833660781384f,
    0.014347461052238941f,
    0.015825046226382256f,
    0.017231494188308716f,
    0.018566807731986046f,
    0.019831093028187752f,
    0.021024556830525398f,
    0.02214750088751316f,
    0.023200318217277527f,
    0.024183500558137894f,
    0.025097621604800224f,
    0.025943346321582794f,
    0.026721423491835594f,
    0.02743268385529518f,
    0.02807803265750408f,
    0.028658457100391388f,
    0.029175011441111565f,
    0.029628826305270195f,
    0.030021091923117638f,
    0.030353067442774773f,
    0.030626073479652405f,
    0.030841482803225517f,
    0.031000731512904167f,
    0.031105298548936844f,
    0.031156716868281364f,
    0.03115656040608883f,
    0.03110644966363907f,
    0.03100804053246975f,
    0.030863024294376373f,
    0.03067312389612198f,
    0.03044009581208229f,
    0.030165717005729675f,
    0.029851790517568588f,
    0.029500138014554977f,
    0.029112594202160835f,
    0.028691014274954796f,
    0.028237255290150642f,
    0.027753189206123352f,
    0.027240686118602753f,
    0.02670161984860897f,
    0.026137864217162132f,
    0.025551283732056618f,
    0.024943741038441658f,
    0.02431708388030529f,
    0.023673150688409805f,
    0.02301376312971115f,
    0.022340724244713783f,
    0.021655814722180367f,
    0.020960798487067223f,
    0.020257409662008286f,
    0.0195473525673151f,
    0.018832307308912277f,
    0.018113918602466583f,
    0.017393799498677254f,
    0.01667352207005024f,
    0.015954626724123955f,
    0.01523861289024353f,
    0.01452693622559309f,
    0.0138210104778409f,
    0.01312220748513937f,
    0.012431851588189602f,
    0.01175121869891882f,
    0.011081538163125515f,
    0.010423989966511726f,
    0.009779702872037888f,
    0.009149754419922829f,
    0.008535169064998627f,
    0.00793692097067833f,
    0.007355926092714071f,
    0.006793050095438957f,
    0.006249101832509041f,
    0.005724835209548473f,
    0.005220949184149504f,
    0.004738087300211191f,
    0.004276835825294256f,
    0.0038377263117581606f,
    0.0034212348982691765f,
    0.003027781378477812f,
    0.002657730830833316f,
    0.0023113926872611046f,
    0.0019890223629772663f,
    0.0016908206744119525f,
    0.0014169354690238833f,
    0.0011674611596390605f,
    0.0009424403542652726f,
    0.0007418642053380609f,
    0.0005656732828356326f,
    0.00041375876753591f,
    0.00028596314950846136f,
    0.00018208155233878642f,
    0.00010186266445089132f,
    4.501009243540466e-05f,
    1.118351337936474e-05f,
    0.0f,
    0.0f,
};

namespace {

// A byte of a sum as the kernels convert it, and as the product rounded to the nearest integer.
int32_t ScaledHalfUp(float s, double scale)
{
    // The float is widened to double before the multiplication, so the product keeps far more bits
    // than the sum itself has. Adding 0.5 and truncating toward zero sends halves up for the
    // non-negative products tested here: a product of 2.5 becomes 3.0 and gives 3.
    const __m128d v = _mm_mul_sd(_mm_set_sd(static_cast<double>(s)), _mm_set_sd(scale));
    return _mm_cvttsd_si32(_mm_add_sd(v, _mm_set_sd(0.5)));
}

// Forms the same product but converts it under the current SSE rounding mode, which by default
// sends a half to the even neighbour. A product of 2.5 gives 2 here and 3 in ScaledHalfUp, while
// 3.5 gives 4 in both. The answer therefore holds for the rounding mode in force when the check
// runs.
int32_t ScaledNearest(float s, double scale)
{
    return _mm_cvtsd_si32(_mm_mul_sd(_mm_set_sd(static_cast<double>(s)), _mm_set_sd(scale)));
}

}  // namespace

// Both are non-decreasing in the sum, so they agree on every sum when the least float that
// reaches k is the same for both, for every k from 1 to 255. They part where a product lands on
// or within a rounding of a half, which ratios of few decimal places make happen. The least float
// is found from (k - 0.5) / scale by stepping.
bool ResizeNearestScalingHolds(double scale)
{
    // The comparisons are negated so that a NaN scale is refused too. The bounds also keep the
    // first guess below well inside the float range: 254.5 / 1e-6 is about 2.5e8 and 0.5 / 1e6 is
    // 5e-7.
    if (!(scale > 1e-6) || !(scale < 1e6))
        return false;
    // Each k is the start of one output value of a byte, and below the first threshold both
    // conversions give 0. One k that disagrees is enough to reject the scale.
    for (int32_t k = 1; k <= 255; ++k) {
        // Narrowing the quotient to float can leave the guess slightly above or below the real
        // threshold, which is why there is a loop for each direction. For scale 0.25 and k = 1 the
        // guess is 0.5 / 0.25 = 2.
        auto t = static_cast<float>((static_cast<double>(k) - 0.5) / scale);
        // Both loops draw on this one budget. The increment is the last operand of each condition,
        // so it runs only when another step is wanted.
        int steps = 0;
        // Moves down while the next lower float still reaches k, and stops at 0 because sums below
        // it are not considered.
        while (t > 0.0f && ScaledHalfUp(std::nextafter(t, 0.0f), scale) >= k && ++steps < 64)
            t = std::nextafter(t, 0.0f);
        // Moves up when the guess was too low; 1e30f only gives nextafter its direction and lies
        // far above any t reached here. If the budget lasted, t now reaches k under ScaledHalfUp
        // and the float before it does not.
        while (ScaledHalfUp(t, scale) < k && ++steps < 64)
            t = std::nextafter(t, 1e30f);
        // An exhausted budget counts as a failure, so an unsettled threshold is not taken for
        // agreement. Otherwise ScaledNearest must reach k at t and miss it one float lower. With
        // scale 0.25 and k = 1, t is 2 and the product is exactly 0.5: ScaledHalfUp gives 1,
        // ScaledNearest gives 0, and the scale is rejected.
        if (steps >= 64 || ScaledNearest(t, scale) < k ||
            (t > 0.0f && ScaledNearest(std::nextafter(t, 0.0f), scale) >= k))
            return false;
    }
    return true;
}

// The block address is stored in the pointer-size slot just before the aligned address.
void* ResizeAlignedAllocBytes(int64_t count, int64_t elementSize)
{
    // Room for moving the start up to a multiple of 32 and for the saved block pointer in front of
    // it, which makes 40 bytes with 8-byte pointers.
    constexpr int64_t kSlack = 32 + static_cast<int64_t>(sizeof(void*));
    if (count < 1)
        return nullptr;
    // Dividing the limit instead of multiplying the count keeps the test itself from overflowing.
    // It needs a positive elementSize; the wrappers below pass 4, 2 and 1.
    if (count > (std::numeric_limits<int64_t>::max() / 2 - kSlack) / elementSize)
        return nullptr;
    const int64_t bytes = count * elementSize + kSlack;
    // Matters where size_t is narrower than 64 bits: without it the cast for malloc would drop
    // high bits and yield a block that is too small.
    if (static_cast<uint64_t>(bytes) > std::numeric_limits<size_t>::max())
        return nullptr;
    void* block = std::malloc(static_cast<size_t>(bytes));
    if (!block)
        return nullptr;
    // Adding the pointer size before rounding down leaves at least that many bytes between block
    // and the result. With 8-byte pointers, a block at 0x1010 gives 0x1037, rounded down to
    // 0x1020, and the slot sits at 0x1018. The result is at most 39 bytes past block, which the
    // slack of 40 covers.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 31 + sizeof(void*)) & ~uintptr_t{31};
    std::memcpy(reinterpret_cast<void*>(aligned - sizeof(void*)), &block, sizeof(void*));
    return reinterpret_cast<void*>(aligned);
}

// Accepts only pointers that came from ResizeAlignedAllocBytes or its wrappers, because it reads
// the word in front of p. For the same reason such a pointer must not go to std::free directly.
void ResizeAlignedFree(void* p)
{
    // Null has no slot in front of it, so it must be caught before the read; a failed allocation
    // can thus be released like any other.
    if (!p)
        return;
    void* block;
    std::memcpy(&block, static_cast<uint8_t*>(p) - sizeof(void*), sizeof(void*));
    std::free(block);
}

// The count is in 4-byte elements, not bytes, and the wrappers differ in nothing but this element
// size. A count below 1, an oversized request and a failed malloc all return null.
void* ResizeAlignedAlloc32_Generic(int64_t count)
{
    return ResizeAlignedAllocBytes(count, 4);
}
void* ResizeAlignedAlloc16_Generic(int64_t count)
{
    return ResizeAlignedAllocBytes(count, 2);
}
void* ResizeAlignedAlloc8_Generic(int32_t bytes)
{
    return ResizeAlignedAllocBytes(bytes, 1);
}
int32_t ResizeSetZero8u_Generic(void* p, int32_t bytes)
{
    return ResizeSetZeroChecked(p, bytes, ResizeSetZeroBytesPlain);
}

// The pointers are tested before the length, so a null pointer together with a bad length reports
// kResizeNullPointer. A length of 0 is an error here, not an empty copy.
int32_t ResizeCopy32fChecked(const float* from, float* to, int32_t n)
{
    if (!from || !to)
        return kResizeNullPointer;
    if (n < 1)
        return kResizeSizeError;
    // The length is widened before the multiplication so the byte count is not formed in 32 bits.
    // The two rows must not overlap, as memcpy requires.
    std::memcpy(to, from, static_cast<size_t>(n) * sizeof(float));
    return kResizeNoError;
}

namespace generic {

// Writes six weights per fraction, so weights must hold 6 * count floats. Tap k lies at x = k - 2
// - fraction, which puts the sample at or before the position at k = 2. A fraction of 0 hits the
// table's zeros at whole distances and gives 0, 0, 1, 0, 0, 0.
void ResizeLanczosWeights_Generic(const float* fractions, int32_t count, float* weights)
{
    for (int32_t p = 0; p < count; ++p) {
        double w[6];
        double sum = 0.0;
        for (int k = 0; k < 6; ++k) {
            const double x = k - 2 - static_cast<double>(fractions[p]);
            w[k] = 0.0;
            // With a fraction of 0 the last tap is at x = 3 and keeps the 0 set above. The test
            // also bounds the table index formed below.
            if (x > -3.0 && x < 3.0) {
                // The kernel is symmetric, so the table covers only non-negative x and the
                // distance is enough. The table has 100 steps per unit: x = 0.255 gives s near
                // 25.5, so j is 25 and the value lies about halfway between entries 25 and 26.
                const double s = std::fabs(x) * 100.0;
                const int j = static_cast<int>(s);
                const double t0 = ResizeLanczos3Table[j];
                w[k] = t0 + (s - j) * (static_cast<double>(ResizeLanczos3Table[j + 1]) - t0);
            }
            sum += w[k];
        }
        // Dividing by the sum makes the six weights add up to 1, so a constant area keeps its
        // level. It needs a second loop because the sum is complete only after all taps. For a
        // fraction of 0.5 the raw values add up to about 0.9943, and the two middle ones rise from
        // 0.6079 to about 0.6114.
        for (int k = 0; k < 6; ++k)
            weights[6 * p + k] = static_cast<float>(w[k] / sum);
    }
}

}  // namespace generic
}  // namespace resize
