import unittest

from harness.measure import median, summarize, summarize_syscalls


def result(msgs, gaps=0, dropped=0, delivered=1.0, busy=0.0, p50=100):
    return {"msgs_per_s": msgs, "gaps": gaps, "dropped": dropped, "delivered_ratio": delivered, "busy_before": busy,
            "latency_ns": {"p50": p50, "p90": p50, "p99": p50, "p999": p50, "max": p50},
            "client_cpu_s": 0.5, "seconds": 5, "server_cpu_pct": None, "server_rss_kib": 4096}


class SummarizeTest(unittest.TestCase):
    def test_medians_worst_rounds_and_errors(self):
        rounds = [result(100, gaps=0, delivered=1.0, p50=10), result(300, gaps=7, dropped=1, delivered=0.5, p50=30),
                  result(200, p50=20), {"error": "server did not start listening", "busy_before": 0.9}]
        s = summarize(rounds)
        self.assertEqual((s["runs"], s["errors"]), (3, 1))
        self.assertEqual((s["msgs_per_s"], s["p50"]), (200, 20))
        self.assertEqual((s["gaps_max"], s["dropped_max"], s["delivered_min"]), (7, 1, 0.5))
        self.assertEqual(s["busy_before_max"], 0.9)  # errored rounds count for how busy the machine was
        self.assertEqual(s["client_cpu_pct"], 10)
        self.assertIsNone(s["server_cpu_pct"])  # no figure in any round

    def test_latencies_leave_out_rounds_the_machine_stood_still(self):
        stood_still = lambda p50: {**result(8000, p50=p50), "machine_stalls_ms": [102.3]}
        for rounds, p50, timed in (([stood_still(900), result(8000, p50=20), result(8000, p50=30)], 25, 2),
                                   ([stood_still(900), stood_still(10), stood_still(30)], 30, 3)):  # none still
            s = summarize(rounds)
            self.assertEqual((s["p50"], s["latency_rounds"], s["runs"]), (p50, timed, 3))
            self.assertEqual(s["stalled_rounds"], 1 if timed == 2 else 3)
            self.assertEqual(s["msgs_per_s"], 8000)  # every round still counts for the rest

    def test_server_costs_per_delivered_record(self):
        # 2 clients x 8,000/s for 5 s: 80,000 records delivered; the middle round is the median.
        rounds = [{**result(16000), "server_cpu_s": cpu, "server_voluntary_switches": switches,
                   "server_involuntary_switches": 8000} for cpu, switches in ((2.4, 80000), (4.0, 160000), (3.2, 120000))]
        s = summarize(rounds)
        self.assertAlmostEqual(s["cpu_us_per_record"], 40.0)
        self.assertAlmostEqual(s["voluntary_per_record"], 1.5)
        self.assertAlmostEqual(s["involuntary_per_record"], 0.1)
        self.assertIsNone(summarize([result(16000)])["cpu_us_per_record"])  # no server figures in the run

        counted = [{"msgs_per_s": 8000, "syscalls": {"all": 280000, "futex": 200000, "seconds": 5, "msgs_per_s": 8000}},
                   {"error": "server did not start listening"}]
        self.assertEqual(summarize_syscalls(counted), {"runs": 1, "syscalls_per_record": 7.0, "futex_per_record": 5.0})
        self.assertEqual(summarize_syscalls([{"msgs_per_s": 8000}]), {"error": "not counted"})

    def test_no_usable_round(self):
        for rounds, error in (([], "not run"), ([{"error": "first"}, {"error": "second"}], "first")):
            with self.subTest(error=error):
                self.assertEqual(summarize(rounds), {"error": error})

    def test_median_leaves_out_missing_figures(self):
        self.assertEqual(median([3, None, 1, 2]), 2)
        self.assertIsNone(median([None]))


if __name__ == "__main__":
    unittest.main()
