// Stressed word forms made into phonemes: IPA, and the synthesizer's own
// mnemonics for a few. The table was worked out by hand, a rule at a time;
// "+" in a form stands for the stress mark after the vowel before it.
#include "text/phonetics.h"

#include <gtest/gtest.h>

using namespace tarvel::text;

namespace {

// The form with each "+" the combining acute.
std::string stressed(std::string_view marked) {
    std::string out;
    for (char c : marked) {
        if (c == '+')
            out += "\u0301";
        else
            out += c;
    }
    return out;
}

struct PhoneticsCase {
    const char* form;
    const char* ipa;
    bool stress_known = true;
};

TEST(Phonetics, Transcriptions) {
    const PhoneticsCase cases[] = {
        // The words that show the synthesizer's own mistakes.
        {"вода+", "ʋɔˈdɑ"},
        {"говори+ти", "ɦɔʋɔˈrɪtɪ"},
        {"доло+ня", "dɔˈlɔnʲɑ"},
        {"Ки+їв", "ˈkɪjiw"},
        {"ДОЛО+НЯ", "dɔˈlɔnʲɑ"},
        // Vowels keep their quality unstressed.
        {"ко+лос", "ˈkɔlɔs"},
        {"рука+", "ruˈkɑ"},
        {"ру+ки", "ˈrukɪ"},
        {"по+ле", "ˈpɔlɛ"},
        {"і+нший", "ˈinʃɪj"},
        // я, ю, є: [j] at the start, after a vowel, an apostrophe or ь.
        {"я+блуко", "ˈjɑblukɔ"},
        {"ю+шка", "ˈjuʃkɑ"},
        {"єно+т", "jɛˈnɔt"},
        {"моя+", "mɔˈjɑ"},
        {"співа+ють", "spʲiˈʋɑjutʲ"},
        {"сім'я+", "sʲimˈjɑ"},
        {"м'я+со", "ˈmjɑsɔ"},
        {"м’я+со", "ˈmjɑsɔ"},
        {"п'ять", "pjɑtʲ"},
        {"в'я+зень", "ˈʋjɑzɛnʲ"},
        // ...after a consonant it is soft and the vowel plain.
        {"ню+хати", "ˈnʲuxɑtɪ"},
        {"си+нє", "ˈsɪnʲɛ"},
        {"дя+дько", "ˈdʲɑdʲkɔ"},
        // ї, ьо, йо.
        {"їжа+к", "jiˈʒɑk"},
        {"з'ї+в", "zjiw"},
        {"льон", "lʲɔn"},
        {"сльоза+", "slʲɔˈzɑ"},
        {"його+", "jɔˈɦɔ"},
        {"майо+р", "mɑˈjɔr"},
        // Soft consonants before ь and і.
        {"дід", "dʲid"},
        {"сіль", "sʲilʲ"},
        {"день", "dɛnʲ"},
        {"фі+рма", "ˈfʲirmɑ"},
        // Consonants, no final devoicing.
        {"ґа+нок", "ˈɡɑnɔk"},
        {"гу+ска", "ˈɦuskɑ"},
        {"жук", "ʒuk"},
        {"ха+та", "ˈxɑtɑ"},
        {"цу+кор", "ˈt͡sukɔr"},
        {"чай", "t͡ʃɑj"},
        {"ща+стя", "ˈʃt͡ʃɑstʲɑ"},
        {"борщ", "bɔrʃt͡ʃ"},
        {"дуб", "dub"},
        {"сніг", "snʲiɦ"},
        {"ніж", "nʲiʒ"},
        // дж and дз: one sound inside a root, two after a prefix.
        {"джміль", "d͡ʒmʲilʲ"},
        {"дзвін", "d͡zʋʲin"},
        {"піджа+к", "pʲiˈd͡ʒɑk"},
        {"віджа+ти", "ʋʲidˈʒɑtɪ"},
        {"підзе+мний", "pʲidˈzɛmnɪj"},
        // в before a vowel, and elsewhere.
        {"вовк", "ʋɔwk"},
        {"вдова+", "wdɔˈʋɑ"},
        {"пра+вда", "ˈprɑwdɑ"},
        {"любо+в", "lʲuˈbɔw"},
        // Geminates.
        {"знання+", "znɑˈnʲːɑ"},
        {"ві+дділ", "ˈʋʲidʲːil"},
        {"ллє+ться", "ˈlʲːɛt͡sʲːɑ"},
        // Reflexive endings.
        {"сміє+ться", "smʲiˈjɛt͡sʲːɑ"},
        {"сміє+шся", "smʲiˈjɛsʲːɑ"},
        {"вчи+ться", "ˈwt͡ʃɪt͡sʲːɑ"},
        // Stress: the consonant before the vowel goes with it, one only.
        {"сестра+", "sɛstˈrɑ"},
        {"до\u0300бре", "ˈdɔbrɛ"},
        {"до+бре ді+ло", "ˈdɔbrɛ ˈdʲilɔ"},
        {"хліб", "xlʲib"},
        {"в", "w"},
        {"вода", "ʋɔdɑ", false},
        {"до+бре діло", "ˈdɔbrɛ dʲilɔ", false},
    };
    for (const PhoneticsCase& c : cases) {
        const Transcription t = transcribe(stressed(c.form));
        EXPECT_EQ(ipa(t), c.ipa) << c.form;
        EXPECT_EQ(t.stress_known, c.stress_known) << c.form;
    }
}

TEST(Phonetics, EspeakMnemonics) {
    const std::pair<const char*, const char*> cases[] = {
        {"доло+ня", "dol'on;A"},
        {"говори+ти", "hovor'ItI"},
        {"Ки+їв", "k'Ijiw"},
        {"знання+", "znAn:;'A"},
        {"ща+стя", "StS'Ast;A"},
        {"сміє+ться", "sm;ij'Ets:;A"},
        {"джміль", "dZm;'il;"},
        {"до+бре ді+ло", "d'obrE d;'ilo"},
        {"вода", "vodA"},
    };
    for (const auto& [form, mnemonics] : cases) {
        EXPECT_EQ(espeak_mnemonics(transcribe(stressed(form))), mnemonics) << form;
    }
}

TEST(Phonetics, NothingToSay) {
    for (const char* text : {"", "  ", "12 — abc"}) {
        const Transcription t = transcribe(text);
        EXPECT_TRUE(t.phonemes.empty()) << text;
        EXPECT_EQ(ipa(t), "") << text;
    }
}

}  // namespace
