import datetime
import os
import tempfile
import unittest

from harness import configs, results
from harness.repo import queue_bound_records


class ResultsTest(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.path = os.path.join(directory.name, "results.json")

    def save(self, matrix):
        results.save(self.path, matrix, {}, {}, {}, datetime.datetime(2026, 1, 2, 3, 4, tzinfo=datetime.timezone.utc),
                     1.5, {"rounds": 1})

    def test_runs_come_back_under_their_configuration(self):
        matrix = {(configs.SATURATED, "ws"): [{"gaps": 0}], (configs.ONE_CLIENT, "ceiling"): [{"gaps": 1}]}
        self.save(matrix)
        saved = results.load(self.path)
        self.assertEqual(saved["matrix"], matrix)
        self.assertEqual(saved["started"].minute, 4)

    def test_a_configuration_the_matrix_lost_is_refused(self):
        self.save({(configs.Configuration("2 clients at 1,000/s", 2, 1000), "ws"): []})
        with self.assertRaisesRegex(KeyError, "2 clients at 1,000/s"):
            results.load(self.path)

    def test_names_must_be_unique(self):
        twin = configs.Configuration(configs.ONE_CLIENT.name, 2, 1000)
        with self.assertRaisesRegex(KeyError, "2 configurations"):
            configs.by_name(twin.name, (configs.ONE_CLIENT, twin))


class QueueBoundTest(unittest.TestCase):
    def test_read_from_its_one_definition(self):
        definition = "inline constexpr std::size_t kClientQueueCapacity = 262'144;\n"
        use = "std::size_t client_queue_records = kClientQueueCapacity;\n"
        cases = [
            ({"a.hpp": definition, "b.hpp": use}, 262144),
            ({"a.hpp": use}, None),
            ({"a.hpp": definition, "moved/a.hpp": definition}, None),
        ]
        for sources, expected in cases:
            with self.subTest(sources=sorted(sources)):
                if expected is None:
                    self.assertRaisesRegex(RuntimeError, "kClientQueueCapacity", queue_bound_records, sources)
                else:
                    self.assertEqual(queue_bound_records(sources), expected)

    def test_the_tree_defines_it(self):
        self.assertGreater(queue_bound_records(), 0)


if __name__ == "__main__":
    unittest.main()
