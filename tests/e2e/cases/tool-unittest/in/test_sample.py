import unittest


class Sample(unittest.TestCase):
    def test_adds(self):
        self.assertEqual(1 + 1, 2)


if __name__ == "__main__":
    unittest.main()
