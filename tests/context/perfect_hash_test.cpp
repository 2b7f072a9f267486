/*
 * Checks the minimal perfect hash builder and its lookup against a known table for 134 asset
 * paths, and checks the keyed 128-bit hash underneath both. build_perfect_hash takes a 64-bit hash
 * key and the list of keys. It returns a layout holding one displacement pair per bucket and, for
 * each slot, the index of the key placed there. slot_of recomputes a key's slot from its hash_key
 * value, the displacements and the total key count. The tests tie the two together: building must
 * reproduce the stored displacements exactly, and every key must come back to the slot the layout
 * gave it.
 */
#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "context/perfect_hash.hpp"
#include "context/siphash.hpp"

namespace context {
namespace {

// The paths of a built web app of 134 files and the hash key its shipped table was made with.
constexpr std::uint64_t kShippedKey = 0xE207DE9EB6020399ULL;
// slot_keys holds indexes into this array, so reordering it changes which index each slot reports.
// The array length, 134, is also the table size passed to slot_of, and it equals the number of
// slots.
constexpr std::array<std::string_view, 134> kShippedKeys{
    "/index.html",
    "/assets/TextCardEditor-BH8qfBgq.js",
    "/assets/abnfDiagram-VRR7QNED-CVcfeayH.js",
    "/assets/arc-DB0pJno2.js",
    "/assets/architectureDiagram-ZJ3FMSHR-C-BYtVfJ.js",
    "/assets/blockDiagram-677ZJIJ3-CjcljUJA.js",
    "/assets/c4Diagram-LMCZKHZV-oNB4LyRR.js",
    "/assets/channel-Ccx5irpx.js",
    "/assets/chunk-2Q5K7J3B-LblJ7Mpi.js",
    "/assets/chunk-32BRIVSS-CYjZoe4A.js",
    "/assets/chunk-5VM5RSS4-FKWJb_D9.js",
    "/assets/chunk-EX3LRPZG-6mJfFCNF.js",
    "/assets/chunk-JWPE2WC7-DflR9e5b.js",
    "/assets/chunk-MOJQB5TN-Dptf-wwE.js",
    "/assets/chunk-RYQCIY6F-BcN8uJTs.js",
    "/assets/chunk-V7JOEXUC-CpQ8uJIq.js",
    "/assets/chunk-VR4S4FIN-CEcUxWXv.js",
    "/assets/chunk-XXDRQBXY--6jTSWL4.js",
    "/assets/classDiagram-OUVF2IWQ-hTnz15g7.js",
    "/assets/classDiagram-v2-EOCWNBFH-hTnz15g7.js",
    "/assets/cose-bilkent-JH36ORCC-DjQU7KIJ.js",
    "/assets/cynefin-VYW2F7L2-B17s1rBa.js",
    "/assets/cynefinDiagram-TSTJHNR4-DxFD9G2N.js",
    "/assets/cytoscape.esm-D3_iZ_3b.js",
    "/assets/dagre-VKFMJZFB-Tln3drIf.js",
    "/assets/defaultLocale-DX6XiGOO.js",
    "/assets/diagram-FQU43EPY-DEcRgi0c.js",
    "/assets/diagram-G47NLZAW-BTb58xgW.js",
    "/assets/diagram-NH7WQ7WH-B3XpGWMP.js",
    "/assets/diagram-OA4YK3LP-C1q76jUu.js",
    "/assets/diagram-WEI45ONY-BTewG29j.js",
    "/assets/docx-preview-Cfhq5OAU.js",
    "/assets/ebnfDiagram-CCIWWBDH-DzNI8ScJ.js",
    "/assets/erDiagram-Q63AITRT-uSvh1iX_.js",
    "/assets/flowDiagram-23GEKE2U-CUN8XhSK.js",
    "/assets/ganttDiagram-NO4QXBWP-uO30zmX7.js",
    "/assets/gitGraphDiagram-IHSO6WYX-ZWG_jO-i.js",
    "/assets/graph-BvS0Xx32.js",
    "/assets/index-2TeUNTaS.js",
    "/assets/index-B2cG-x42.js",
    "/assets/index-Bms5IBYs.js",
    "/assets/index-D68Km3BA.js",
    "/assets/infoDiagram-FWYZ7A6U-DRaOQytd.js",
    "/assets/init-Gi6I4Gst.js",
    "/assets/ishikawaDiagram-FXEZZL3T-Bc4XRwxA.js",
    "/assets/journeyDiagram-5HDEW3XC-cRM12DtW.js",
    "/assets/kanban-definition-HUTT4EX6-CGIBLYR6.js",
    "/assets/layout-D4ui-CWC.js",
    "/assets/linear-Cik9r4DO.js",
    "/assets/map-7eTsl7HP.js",
    "/assets/mermaid.core-3hMMGSD0.js",
    "/assets/mindmap-definition-LN4V7U3C-aVYsg_Z0.js",
    "/assets/ordinal-BENe2yWM.js",
    "/assets/pegDiagram-2B236MQR-CY2zwatv.js",
    "/assets/pieDiagram-ENE6RG2P-D_JjnjC4.js",
    "/assets/quadrantDiagram-ABIIQ3AL-n_HeOKFI.js",
    "/assets/railroadDiagram-RFXS5EU6-BZRvYXtD.js",
    "/assets/requirementDiagram-TGXJPOKE-bl0UU0lb.js",
    "/assets/sankeyDiagram-HTMAVEWB-OFrfMfnh.js",
    "/assets/sequenceDiagram-DBY2YBRQ-mDAp-POb.js",
    "/assets/sizeCapture-X5ZJPWSS-BaQxScRC.js",
    "/assets/stateDiagram-2N3HPSRC-NG4HN1y1.js",
    "/assets/stateDiagram-v2-6OUMAXLB-DG1VcGXu.js",
    "/assets/swimlanes-5IMT3BWC-D1pgK6Fs.js",
    "/assets/swimlanesDiagram-G3AALYLV-DjaBclAM.js",
    "/assets/timeline-definition-FHXFAJF6-DWYHTsdM.js",
    "/assets/vendor-editor-DCJBZm7t.js",
    "/assets/vendor-highlight-5KY4jIYA.js",
    "/assets/vendor-katex-ChUy4knl.js",
    "/assets/vennDiagram-L72KCM5P-DpkyH3FN.js",
    "/assets/wardleyDiagram-EHGQE667-jYCsPHB1.js",
    "/assets/xlsx-CKwrMZHi.js",
    "/assets/xychartDiagram-FW5EYKEG-BxpLIXd4.js",
    "/assets/index-C433tRrS.css",
    "/assets/vendor-katex-Cp579UoJ.css",
    "/assets/KaTeX_AMS-Regular-DRggAlZN.ttf",
    "/assets/KaTeX_Caligraphic-Bold-ATXxdsX0.ttf",
    "/assets/KaTeX_Caligraphic-Regular-wX97UBjC.ttf",
    "/assets/KaTeX_Fraktur-Bold-BdnERNNW.ttf",
    "/assets/KaTeX_Fraktur-Regular-CB_wures.ttf",
    "/assets/KaTeX_Main-Bold-waoOVXN0.ttf",
    "/assets/KaTeX_Main-BoldItalic-DzxPMmG6.ttf",
    "/assets/KaTeX_Main-Italic-3WenGoN9.ttf",
    "/assets/KaTeX_Main-Regular-ypZvNtVU.ttf",
    "/assets/KaTeX_Math-BoldItalic-B3XSjfu4.ttf",
    "/assets/KaTeX_Math-Italic-flOr_0UB.ttf",
    "/assets/KaTeX_SansSerif-Bold-CFMepnvq.ttf",
    "/assets/KaTeX_SansSerif-Italic-YYjJ1zSn.ttf",
    "/assets/KaTeX_SansSerif-Regular-BNo7hRIc.ttf",
    "/assets/KaTeX_Script-Regular-C5JkGWo-.ttf",
    "/assets/KaTeX_Size1-Regular-Dbsnue_I.ttf",
    "/assets/KaTeX_Size2-Regular-B7gKUWhC.ttf",
    "/assets/KaTeX_Size3-Regular-DgpXs0kz.ttf",
    "/assets/KaTeX_Size4-Regular-DWFBv043.ttf",
    "/assets/KaTeX_Typewriter-Regular-D3Ib7_Hf.ttf",
    "/assets/KaTeX_AMS-Regular-DMm9YOAa.woff",
    "/assets/KaTeX_Caligraphic-Bold-BEiXGLvX.woff",
    "/assets/KaTeX_Caligraphic-Regular-CTRA-rTL.woff",
    "/assets/KaTeX_Fraktur-Bold-BsDP51OF.woff",
    "/assets/KaTeX_Fraktur-Regular-Dxdc4cR9.woff",
    "/assets/KaTeX_Main-Bold-Jm3AIy58.woff",
    "/assets/KaTeX_Main-BoldItalic-SpSLRI95.woff",
    "/assets/KaTeX_Main-Italic-BMLOBm91.woff",
    "/assets/KaTeX_Main-Regular-Dr94JaBh.woff",
    "/assets/KaTeX_Math-BoldItalic-iY-2wyZ7.woff",
    "/assets/KaTeX_Math-Italic-DA0__PXp.woff",
    "/assets/KaTeX_SansSerif-Bold-DbIhKOiC.woff",
    "/assets/KaTeX_SansSerif-Italic-DN2j7dab.woff",
    "/assets/KaTeX_SansSerif-Regular-CS6fqUqJ.woff",
    "/assets/KaTeX_Script-Regular-D5yQViql.woff",
    "/assets/KaTeX_Size1-Regular-C195tn64.woff",
    "/assets/KaTeX_Size2-Regular-oD1tc_U0.woff",
    "/assets/KaTeX_Size3-Regular-CTq5MqoE.woff",
    "/assets/KaTeX_Size4-Regular-BF-4gkZK.woff",
    "/assets/KaTeX_Typewriter-Regular-C0xS9mPB.woff",
    "/assets/KaTeX_AMS-Regular-BQhdFMY1.woff2",
    "/assets/KaTeX_Caligraphic-Bold-Dq_IR9rO.woff2",
    "/assets/KaTeX_Caligraphic-Regular-Di6jR-x-.woff2",
    "/assets/KaTeX_Fraktur-Bold-CL6g_b3V.woff2",
    "/assets/KaTeX_Fraktur-Regular-CTYiF6lA.woff2",
    "/assets/KaTeX_Main-Bold-Cx986IdX.woff2",
    "/assets/KaTeX_Main-BoldItalic-DxDJ3AOS.woff2",
    "/assets/KaTeX_Main-Italic-NWA7e6Wa.woff2",
    "/assets/KaTeX_Main-Regular-B22Nviop.woff2",
    "/assets/KaTeX_Math-BoldItalic-CZnvNsCZ.woff2",
    "/assets/KaTeX_Math-Italic-t53AETM-.woff2",
    "/assets/KaTeX_SansSerif-Bold-D1sUS0GD.woff2",
    "/assets/KaTeX_SansSerif-Italic-C3H0VqGB.woff2",
    "/assets/KaTeX_SansSerif-Regular-DDBCnlJ7.woff2",
    "/assets/KaTeX_Script-Regular-D3wIWfF6.woff2",
    "/assets/KaTeX_Size1-Regular-mCD8mA8B.woff2",
    "/assets/KaTeX_Size2-Regular-Dy4dx90m.woff2",
    "/assets/KaTeX_Size4-Regular-Dl5lxZxV.woff2",
    "/assets/KaTeX_Typewriter-Regular-CO6r4hn1.woff2",
};

// The displacements of the shipped table, by bucket number.
const std::vector<Displacement> kShippedDisplacements{
    {0, 18},  {0, 1},   {0, 123}, {0, 7},  {0, 0},   {0, 4},    {7, 108},  {2, 90}, {1, 0},
    {0, 12},  {0, 110}, {9, 95},  {7, 44}, {0, 119}, {0, 1},    {8, 94},   {1, 51}, {0, 6},
    {69, 62}, {0, 18},  {0, 46},  {0, 43}, {0, 13},  {13, 103}, {21, 123}, {3, 65}, {0, 4},
};

// Building from this key and key list must give exactly the stored vector, one pair per bucket.
// Any change to the hash, to how keys are spread over buckets, or to the order in which the
// builder searches for displacements would break this equality.
TEST(PerfectHash, ShippedKeysGiveTheShippedDisplacements) {
  const auto layout = build_perfect_hash(kShippedKey, kShippedKeys);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->displacements, kShippedDisplacements);
}

// The layout must be a permutation: as many slots as keys, and no key index repeated. That gives
// every key exactly one slot. slot_of, fed the same hash key, must then find that same slot again
// for every key.
TEST(PerfectHash, EveryShippedKeyLandsInItsOwnSlot) {
  const auto layout = build_perfect_hash(kShippedKey, kShippedKeys);
  ASSERT_TRUE(layout.has_value());
  // As many slots as keys means the table is minimal, with no empty slot to fall back on.
  ASSERT_EQ(layout->slot_keys.size(), kShippedKeys.size());
  // Duplicates collapse in the set, so equal sizes prove that no key index appears in two slots.
  std::set<std::size_t> seen(layout->slot_keys.begin(), layout->slot_keys.end());
  EXPECT_EQ(seen.size(), kShippedKeys.size());
  for (std::size_t slot = 0; slot < layout->slot_keys.size(); ++slot) {
    const std::string_view key = kShippedKeys[layout->slot_keys[slot]];
    // The table size passed here must be the key count, the same one the builder used, or the
    // computed slots would differ.
    EXPECT_EQ(slot_of(hash_key(kShippedKey, key), layout->displacements, kShippedKeys.size()), slot)
        << key;
  }
}

// With no displacements and a table size of zero, slot_of returns an empty optional instead of a
// slot. Building from no keys succeeds with an empty displacement list rather than returning an
// error.
TEST(PerfectHash, ANoDisplacementMapHasNoSlots) {
  EXPECT_FALSE(slot_of(hash_key(kShippedKey, "/index.html"), {}, 0).has_value());
  const auto layout = build_perfect_hash(kShippedKey, std::span<const std::string_view>{});
  ASSERT_TRUE(layout.has_value());
  EXPECT_TRUE(layout->displacements.empty());
}

TEST(SipHash, DependsOnEveryInputByteAndBothKeys) {
  // Lengths around the 8-byte block edge exercise the final block's length byte.
  const std::string text = "/assets/index-B2cG-x42.js";
  // Hashes every prefix of the 25-byte text, lengths 0 through 25 and so 26 inputs, and collects
  // the two 64-bit halves as pairs. All 26 results must differ, so appending any one byte changes
  // the output, including the lengths that cross the 8-byte boundary.
  std::set<std::pair<std::uint64_t, std::uint64_t>> outputs;
  for (std::size_t length = 0; length <= text.size(); ++length) {
    const auto h = siphash13_128(0, kShippedKey, std::string_view(text).substr(0, length));
    outputs.insert({h.first, h.second});
  }
  EXPECT_EQ(outputs.size(), text.size() + 1);
  // Changing either of the two key words by one changes the hash of the same text.
  EXPECT_NE(siphash13_128(0, kShippedKey, text), siphash13_128(1, kShippedKey, text));
  EXPECT_NE(siphash13_128(0, kShippedKey, text), siphash13_128(0, kShippedKey + 1, text));
}

}  // namespace
}  // namespace context
