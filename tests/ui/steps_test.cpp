// Back and forward, the model alone: results of searches as steps, where
// each was left, and the steps ahead dropped by a new search.
#include <QtTest>

#include "suite.h"
#include "ui/steps.h"

using namespace tarvel;

namespace {

SearchResult result_of(const std::string& word) {
    SearchResult r;
    r.word = word;
    return r;
}

std::string shown_word(const Steps& steps) { return steps.shown() ? steps.shown()->result.word : std::string(); }

}  // namespace

class StepsTest : public QObject {
    Q_OBJECT

private slots:
    void results_become_steps_with_their_places() {
        Steps steps;
        QVERIFY(!steps.shown());
        QVERIFY(!steps.can_go_back());
        steps.add(result_of("рука"), 1, std::nullopt);
        steps.add(result_of("нога"), 2, 0.25);
        steps.add(result_of("око"), 3, 0.5);
        QCOMPARE(steps.size(), std::size_t(3));
        QCOMPARE(shown_word(steps), std::string("око"));
        QVERIFY(steps.can_go_back());
        QVERIFY(!steps.can_go_forward());

        // Back: the step shown keeps where it was left; the earlier one
        // comes back where it was left.
        const Steps::Step& back = steps.go(1, 0.75);
        QCOMPARE(back.result.word, std::string("нога"));
        QCOMPARE(back.scroll, 0.5);
        QVERIFY(steps.can_go_forward());
        QCOMPARE(steps.go(2, 0.1).scroll, 0.75);
        QCOMPARE(steps.go(0, 0.0).scroll, 0.25);
    }

    void a_new_search_after_going_back_drops_the_steps_ahead() {
        Steps steps;
        steps.add(result_of("рука"), 1, std::nullopt);
        steps.add(result_of("нога"), 2, 0.0);
        steps.add(result_of("око"), 3, 0.0);
        steps.go(0, 0.0);
        steps.add(result_of("вухо"), 4, 0.3);
        QCOMPARE(steps.size(), std::size_t(2));
        QCOMPARE(shown_word(steps), std::string("вухо"));
        QVERIFY(!steps.can_go_forward());
        QCOMPARE(steps.go(0, 0.0).scroll, 0.3);
    }

    void a_search_that_replaced_the_view_early_noted_the_place_then() {
        Steps steps;
        steps.add(result_of("рука"), 1, std::nullopt);
        // Search 2 puts its article up before its result: the place is noted
        // then, and the result itself brings no place.
        steps.leave(2, 0.4);
        steps.add(result_of("нога"), 2, std::nullopt);
        QCOMPARE(steps.go(0, 0.0).scroll, 0.4);

        // A result the same search showed already replaces its step.
        Steps again;
        again.add(result_of("рука"), 7, std::nullopt);
        again.leave(7, 0.9);
        again.add(result_of("рука!"), 7, 0.9);
        QCOMPARE(again.size(), std::size_t(1));
        QCOMPARE(shown_word(again), std::string("рука!"));
        QCOMPARE(again.shown()->scroll, 0.0);
    }
};

TARVEL_UI_TEST(StepsTest, "steps")
#include "steps_test.moc"
