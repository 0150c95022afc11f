"""Conversions on many Python threads at once give what one after another gives."""

from concurrent.futures import ThreadPoolExecutor

import zorp
from conftest import CHAIN, SETTINGS, real_songs


def conversion(job):
    seed, data = job
    try:
        return zorp.convert(data, CHAIN, settings=SETTINGS, seed=seed, clamp_tempo=True)
    except zorp.Error as error:
        return type(error), str(error)


def test_a_thread_pool_converts_as_a_serial_loop():
    jobs = list(enumerate(song.read_bytes() for song in real_songs() * 3))
    serial = [conversion(job) for job in jobs]
    with ThreadPoolExecutor(8) as pool:
        assert list(pool.map(conversion, jobs)) == serial
    assert len({result.data for result in serial}) > len(real_songs()), "each seed should matter"
