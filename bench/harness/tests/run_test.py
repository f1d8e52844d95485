import unittest
from unittest import mock

from harness import configs, run
from harness.main import parse_args

PER_RECORD, OTHER = configs.ONE_AT_8K, configs.ONE_CLIENT


class RunMatrixTest(unittest.TestCase):
    def runs(self, *argv):
        """(round, configuration, server) of every measurement run_matrix makes."""
        calls = []

        def measure(server, config, settings):
            calls.append((config, server))
            return {"error": "not measured here"}

        with mock.patch.object(run, "measure", measure), mock.patch.object(run, "log"):
            results = run.run_matrix(parse_args(argv), ["a", "b"], (OTHER, PER_RECORD))
        self.assertEqual(sum(len(r) for r in results.values()), len(calls))
        return calls

    def test_rounds_per_configuration(self):
        cases = [((), 3, 5), (("--rounds", "1", "--floor-rounds", "1"), 1, 1), (("--rounds", "6"), 6, 6)]
        for argv, other_rounds, per_record_rounds in cases:
            with self.subTest(argv=argv):
                calls = self.runs(*argv)
                for server in ("a", "b"):
                    self.assertEqual(calls.count((OTHER, server)), other_rounds)
                    self.assertEqual(calls.count((PER_RECORD, server)), per_record_rounds)

    def test_extra_rounds_interleave_the_servers(self):
        calls = self.runs()
        # Rounds 1 to 3 measure both configurations, 4 and 5 only the per-record one, each round
        # starting with the next server.
        self.assertEqual(calls[12:], [(PER_RECORD, "b"), (PER_RECORD, "a"), (PER_RECORD, "a"), (PER_RECORD, "b")])


class PartialRunTest(unittest.TestCase):
    def test_servers_and_configurations_chosen_by_name(self):
        args = parse_args(["--server", "vantrel-synth", "--server", "floor", "--config", "1 client at 8,000/s"])
        self.assertEqual((args.servers, args.matrix, args.partial), (("vantrel-synth", "floor"), (PER_RECORD,), True))
        whole = parse_args([])
        self.assertEqual((whole.servers, whole.matrix, whole.partial), (configs.SERVERS, configs.MATRIX, False))

    def test_wake_up_ways_run_vantrel_synth(self):
        with mock.patch.object(run, "find_executable", lambda name: f"/bin/{name}"):
            self.assertEqual(run.server_command("vantrel-synth-own", 1, 8000)[0::7],
                             ["/bin/vantrel-synth", "--session-wakeups"])
            self.assertEqual(run.server_command("vantrel-synth-few", 1, 8000)[-1], "few")
            self.assertNotIn("--session-wakeups", run.server_command("vantrel-synth", 1, 8000))

    def test_unknown_names_are_refused(self):
        for argv in (["--config", "1 client at 8000/s"], ["--server", "ceilling"]):
            with self.subTest(argv=argv), mock.patch("sys.stderr"), self.assertRaises(SystemExit):
                parse_args(argv)


if __name__ == "__main__":
    unittest.main()
