import unittest

from harness import configs, targets
from harness.measure import summarize
from harness.targets import Delivered, Evidence, IdleRssBelow, MicroBelow, Versus, VersusBest

ONE = configs.ONE_CLIENT
P50 = Versus("p50 ≤ 2x ceiling", ONE, "p50", "ceiling", 2, at_least=False)
RATE = Versus("≥ 0.8x ceiling", ONE, "msgs_per_s", "ceiling", 0.8, at_least=True)
DELIVERED = Delivered("every record delivered", ONE)
EMIT = MicroBelow("EmitRecord < 200 ns", "emit_record_bench", "BM_EmitRecord", 200)
IDLE = IdleRssBelow("RSS idle < 8 MiB", 8 * 1024)
WAYS = tuple(configs.WAKE_UP_WAYS)
BEST = VersusBest("p99 ≤ 1.5x the better way", ONE, "p99", WAYS, 1.5)


def run(msgs=1000, p50=100, gaps=0, dropped=0, delivered=1.0):
    return {"msgs_per_s": msgs, "gaps": gaps, "dropped": dropped, "delivered_ratio": delivered, "busy_before": 0,
            "latency_ns": {k: p50 for k in ("p50", "p90", "p99", "p999", "max")}, "client_cpu_s": 1, "seconds": 5}


def evidence(ours=None, ceiling=None, micro=None, memory=None, configs_ran=configs.MATRIX, ways=None,
             servers_ran=configs.SERVERS):
    summary = {(config, server): summarize([]) for config in configs.KNOWN for server in configs.KNOWN_SERVERS}
    for server, rounds in (("vantrel-synth", ours), ("ceiling", ceiling), *zip(WAYS, ways or ())):
        if rounds is not None:
            summary[(ONE, server)] = summarize(rounds)
    return Evidence(summary, frozenset(configs_ran), micro or {}, memory or {}, frozenset(servers_ran))


def micro(median_ns):
    return {"emit_record_bench": {"benchmarks": [
        {"name": "BM_EmitRecord_median", "aggregate_name": "median", "real_time": median_ns, "time_unit": "ns"}]}}


class RowsTest(unittest.TestCase):
    def test_outcomes(self):
        cases = [
            ("at the limit", P50, evidence([run(p50=200)], [run(p50=100)]), ("2.00x", True)),
            ("over the limit", P50, evidence([run(p50=201)], [run(p50=100)]), ("2.01x", False)),
            ("rate met", RATE, evidence([run(msgs=800)], [run(msgs=1000)]), ("0.80x", True)),
            ("rate missed", RATE, evidence([run(msgs=799)], [run(msgs=1000)]), ("0.80x", False)),
            ("all delivered", DELIVERED, evidence([run()]), ("100.00%, 0 gaps", True)),
            ("a gap", DELIVERED, evidence([run(), run(gaps=1)]), ("100.00%, 1 gaps", False)),
            ("a dropped client", DELIVERED, evidence([run(dropped=1)]), ("100.00%, 0 gaps", False)),
            ("too few delivered", DELIVERED, evidence([run(delivered=0.998)]), ("99.80%, 0 gaps", False)),
            ("our runs failed", P50, evidence([{"error": "x"}], [run()]), ("–", None)),
            ("no peer figures", P50, evidence([run()]), ("–", None)),
            ("micro met", EMIT, evidence(micro=micro(54.2)), ("54 ns", True)),
            ("micro case missing", EMIT, evidence(micro={"emit_record_bench": {"benchmarks": []}}), ("–", None)),
            ("idle memory", IDLE, evidence(memory={"idle_kib": 9000}), ("8.8 MiB", False)),
            # Held to the lower of the two ways, whichever it is.
            ("within the better way", BEST, evidence([run(p50=150)], ways=([run(p50=100)], [run(p50=900)]),
                                                     servers_ran=configs.KNOWN_SERVERS), ("1.50x", True)),
            ("past the better way", BEST, evidence([run(p50=151)], ways=([run(p50=900)], [run(p50=100)]),
                                                   servers_ran=configs.KNOWN_SERVERS), ("1.51x", False)),
            ("one way failed", BEST, evidence([run()], ways=([run()], [{"error": "x"}]),
                                              servers_ran=configs.KNOWN_SERVERS), ("–", None)),
        ]
        for name, target, given, (measured, met) in cases:
            with self.subTest(name):
                self.assertEqual(targets.rows(given, [target]), [(target.text, measured, met)])

    def test_parts_not_run_are_left_out(self):
        skipped = evidence(configs_ran=())
        self.assertEqual(targets.rows(skipped, [P50, DELIVERED, EMIT, IDLE]), [])
        # A part of the matrix (--config): the targets of the other configurations are left out.
        saturated = Versus("saturated", configs.SATURATED, "msgs_per_s", "ceiling", 0.8, at_least=True)
        part = evidence([run()], [run()], configs_ran=(ONE,))
        self.assertEqual([text for text, _, _ in targets.rows(part, [P50, saturated])], [P50.text])
        # The ways of resuming woken sessions are measured only when named.
        self.assertEqual(targets.rows(evidence([run()], ways=([run()], [run()])), [BEST]), [])

    def test_every_target_reports_whatever_the_figures(self):
        everything = evidence(micro=micro(1), memory={"idle_kib": 1}, configs_ran=configs.KNOWN,
                              servers_ran=configs.KNOWN_SERVERS)
        self.assertEqual(len(targets.rows(everything)), len(targets.TARGETS))


class CheckTest(unittest.TestCase):
    def test_targets_are_in_the_matrix(self):
        targets.check()

    def test_a_target_against_a_server_not_measured_is_refused(self):
        misspelt = Versus("p50 ≤ 1.5x Floor", ONE, "p50", "Floor", 1.5, at_least=False)
        with self.assertRaisesRegex(ValueError, "Floor"):
            targets.check([P50, misspelt])

    def test_a_target_outside_the_matrix_is_refused(self):
        renamed = configs.Configuration("1 client at 1,000 per second", 1, 1000)
        orphan = Delivered("orphan: every record delivered", renamed)
        with self.assertRaisesRegex(ValueError, "orphan"):
            targets.check([DELIVERED, orphan])
        with self.assertRaisesRegex(ValueError, "every record delivered"):
            targets.check([DELIVERED], matrix=(configs.SATURATED,))


if __name__ == "__main__":
    unittest.main()
