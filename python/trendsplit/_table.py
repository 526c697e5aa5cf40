"""A caller's data as the library's tables, and results back in the
caller's form: arrays, pandas objects, sequences; the names of series and
dates for messages."""

import ctypes
import numbers
import sys

import numpy as np

from . import _constants


MAX_COUNT = 2**32 - 1  # the library counts observations in 32 bits
_ACCEPTED_KINDS = "biuf"  # booleans, integers and floats; objects are checked one by one


def _is_real_item(item):
    return isinstance(item, numbers.Real) and not isinstance(item, (str, bytes))


def as_axis(axis, ndim=2):
    """The axis along which each series runs, as numpy counts axes: 0 (each
    column a series) or 1 (each row a series); -1 is the last axis of y
    (1 for a table, 0 for one series), -2 the one before it."""
    if type(axis) is int and (axis == 0 or axis == 1):
        return axis
    if isinstance(axis, (bool, np.bool_)) or not isinstance(axis, numbers.Integral) or \
            axis not in (0, 1, -1, -2) or axis + ndim < 0:
        raise ValueError(f"axis must be the integer 0 (each column a series) or 1 (each row a series), or -1 or -2 "
                         f"counted from y's last axis, got {axis!r}")
    return int(axis) + (ndim if axis < 0 else 0)


def _pandas_values(y, pandas, what):
    """The values of a pandas Series or DataFrame as float64, pd.NA as NaN.
    Raises TypeError naming the first column that does not hold real
    numbers."""
    # By position: two columns may share a label.
    columns = [(f"column {label!r}", y.iloc[:, k]) for k, label in enumerate(y.columns)] if y.ndim == 2 \
        else [(what, y)]
    nullable = False
    for name, column in columns:
        dtype = column.dtype
        if pandas.api.types.is_extension_array_dtype(dtype) and (
            pandas.api.types.is_numeric_dtype(dtype) or pandas.api.types.is_bool_dtype(dtype)
        ):
            nullable = True  # pd.NA marks a missing value, as NaN does
        else:
            check_real(column.to_numpy(), name)
    if nullable:
        return y.to_numpy(dtype=np.float64, na_value=np.nan)
    return y.to_numpy(dtype=np.float64)


def _names_time_axis(name):
    """Whether a column's name says it holds dates, by the library's rule."""
    from . import _companion  # the package's companion library, loaded by then
    return isinstance(name, str) and _companion.names_time_axis(name.encode()) != 0


def _label_column(frame, pandas, what):
    """The position of a DataFrame's column of labels, as every front end
    reads a table: the one column of texts or dates, or of whole numbers
    under a name that says it holds dates (year); None when there is none.
    TypeError when several could be."""
    found = []
    for k, name in enumerate(frame.columns):
        column = frame.iloc[:, k]
        dtype = column.dtype
        texts = dtype == object and len(column) > 0 and all(isinstance(item, str) for item in column)
        dates = pandas.api.types.is_datetime64_any_dtype(dtype) or isinstance(dtype, pandas.PeriodDtype)
        whole = pandas.api.types.is_integer_dtype(dtype) and not pandas.api.types.is_bool_dtype(dtype) and \
            _names_time_axis(name)
        if texts or dates or whole:
            found.append(k)
    if len(found) > 1:
        names = ", ".join(repr(frame.columns[k]) for k in found)
        raise TypeError(f"{what} has {len(found)} columns that could label its rows (texts, dates, or whole numbers "
                        f"named as a time axis): {names}; one labels the rows, every other column is a series")
    return found[0] if found else None


class Table:
    """The series of y, and how to give results back in y's own form.
    Results are computed in blocks of series, each block a Fortran-ordered
    float64 array whose columns are the series. `what` names y in messages
    (another argument read the same way, such as weights=, names itself)."""

    def __init__(self, y, axis, what="y"):
        if isinstance(y, (str, bytes)):
            raise TypeError(f"{what} must be a sequence of real numbers, got {type(y).__name__} {y!r:.40}")
        if isinstance(y, np.ma.MaskedArray):
            raise TypeError(
                f"{what} is a masked array; its masked values would be read as data. Pass {what}.compressed() to "
                f"drop them, or {what}.filled(value) to replace them"
            )
        self.what = what
        self.axis = as_axis(axis, np.ndim(y) if np.ndim(y) in (1, 2) else 2)
        pandas = sys.modules.get("pandas")
        self.pandas = y if pandas is not None and isinstance(y, (pandas.Series, pandas.DataFrame)) else None
        self.index = self.pandas.index if self.pandas is not None else None
        self.labels = None  # names of the series, when y has them
        self.along = None  # (what, labels) of the positions along each series
        self.label_column = None  # (position, column) of a DataFrame's labels, kept out of its series
        if self.pandas is not None and y.ndim == 2 and self.axis == 0:
            k = _label_column(y, pandas, what)
            if k is not None:
                self.label_column = (k, y.iloc[:, k])
                y = self.pandas = y.iloc[:, [j for j in range(y.shape[1]) if j != k]]
        if self.pandas is not None:
            self.source = _pandas_values(y, pandas, what)
            if y.ndim == 1:
                self.labels = [what if y.name is None else f"{what} ({y.name!r})"]
                self.along = ("index", y.index)
            elif self.axis == 0:
                self.labels = [f"column {label!r}" for label in y.columns]
                self.along = ("index", y.index) if self.label_column is None else \
                    (str(self.label_column[1].name), self.label_column[1].to_numpy())
            else:
                self.labels = [f"row {label!r}" for label in y.index]
                self.along = ("column", y.columns)
        else:
            self.source = y if type(y) is np.ndarray else np.asarray(y)
            if self.source.ndim not in (1, 2):
                raise ValueError(f"{what} must be one- or two-dimensional, got an array of shape "
                                 f"{self.source.shape}")
            check_real(self.source, what)
        self.shape = self.source.shape
        self.rows = self.shape[0] if self.source.ndim == 1 or self.axis == 0 else self.shape[1]
        self.count = 1 if self.source.ndim == 1 else self.shape[1 - self.axis]
        if self.rows > MAX_COUNT:
            raise ValueError(f"{self.label(0)} has {self.rows} observations; at most {MAX_COUNT} are supported")

    def per_year(self, companion):
        """Observations per year of the series when their pandas index (the
        columns, for rows as series) holds dates, by the library's date rule
        on their spacing (years, quarters, months, weeks, business days); 0
        otherwise. A period stands for its first day."""
        if self.along is None:
            return 0.0
        labels = self.along[1]
        pandas = sys.modules["pandas"]
        if self.label_column is not None:
            column = self.label_column[1]
            if pandas.api.types.is_datetime64_any_dtype(column.dtype) or isinstance(column.dtype,
                                                                                     pandas.PeriodDtype):
                labels = pandas.Index(column)
            else:
                # Texts and whole years, as the library reads a label's text.
                texts = [str(item).encode() for item in column]
                array = (ctypes.c_char_p * len(texts))(*texts)
                lengths = np.array([len(text) for text in texts], dtype=np.uint32)
                return companion.labels_per_year(ctypes.cast(array, ctypes.c_void_p), lengths.ctypes.data,
                                                 len(texts))
        if isinstance(labels, pandas.PeriodIndex):
            labels = labels.to_timestamp(how="start")
        if not isinstance(labels, pandas.DatetimeIndex) or len(labels) < 2 or labels.hasnans:
            return 0.0
        years, months, days = (np.ascontiguousarray(part, dtype=np.int32)
                               for part in (labels.year, labels.month, labels.day))
        return companion.dates_per_year(years.ctypes.data, months.ctypes.data, days.ctypes.data, len(labels))

    def hint(self):
        """For too short a series of a table, where the series may lie."""
        if self.source.ndim != 2 or self.count < 2 or self.rows >= _constants.min_count:
            return ""
        if self.axis == 0:
            return " (each column is a series; pass axis=1 if each row is)"
        return " (each row is a series; pass axis=0 if each column is)"

    def label(self, k):
        if self.labels is not None:
            return self.labels[k]
        return self.what if self.source.ndim == 1 else f"{'column' if self.axis == 0 else 'row'} {k}"

    def position(self, i):
        if self.along is not None:
            what, labels = self.along
            return f"{what} {labels[i]!r}"
        return f"position {i}"

    def side_by_side(self):
        """The series as the columns of a C-ordered rows x series float64
        array, read in place (the library's row-ordered split takes it so),
        when y is one: a 2-D array in C order with axis=0, in Fortran order
        with axis=1. None otherwise."""
        source = self.source
        if source.ndim != 2 or source.dtype != np.float64 or source.shape[0] < 2 or source.shape[1] < 2:
            return None
        rows_view = source if self.axis == 0 else source.T
        return rows_view if rows_view.flags.c_contiguous else None

    def block(self, start, stop):
        """Series start .. stop - 1 as the columns of a Fortran-ordered float64
        array (no copy for a contiguous float64 vector)."""
        if self.source.ndim == 1:
            return np.ascontiguousarray(self.source, dtype=np.float64).reshape(-1, 1)
        part = self.source[:, start:stop] if self.axis == 0 else self.source[start:stop].T
        return np.asfortranarray(part, dtype=np.float64)

    def rebuild(self, result, suffix):
        """A result (rows x series, Fortran-ordered) in y's form."""
        if self.source.ndim == 1:
            result = result.reshape(-1)
            if self.pandas is None:
                return result
            name = suffix if self.pandas.name is None else f"{self.pandas.name}_{suffix}"
            return type(self.pandas)(result, index=self.index, name=name)
        if self.axis == 1:
            result = result.T
        if self.pandas is not None:
            rebuilt = type(self.pandas)(result, index=self.index, columns=self.pandas.columns)
            if self.label_column is not None:  # the labels back in their place, as they were
                k, column = self.label_column
                rebuilt.insert(k, column.name, column.to_numpy(), allow_duplicates=True)
            return rebuilt
        return result


def check_real(values, what):
    """Raises TypeError unless values hold real numbers; `what` names them."""
    if values.dtype == object:
        for position, item in enumerate(values.ravel()):
            if not _is_real_item(item):
                raise TypeError(
                    f"{what} must hold real numbers, got {type(item).__name__} {item!r:.40} at position {position}"
                )
    elif values.dtype.kind not in _ACCEPTED_KINDS:
        raise TypeError(f"{what} must hold real numbers, got dtype {values.dtype}")


def checked_out(out, table):
    """The caller's result array as rows x series, when it is one the library
    can write: each series contiguous, or, for a table whose series lie side
    by side, laid out as that table."""
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, got {type(out).__name__}")
    # Each series contiguous in out: a vector, the columns of a
    # Fortran-ordered table (axis=0), the rows of a C-ordered one (axis=1);
    # or the series side by side, as in y.
    layout = "C" if len(table.shape) == 1 or table.axis == 1 else "F"
    contiguous = out.flags.c_contiguous if layout == "C" else out.flags.f_contiguous
    if table.side_by_side() is not None:
        contiguous = contiguous or (out.flags.f_contiguous if layout == "C" else out.flags.c_contiguous)
    if out.dtype != np.float64 or not contiguous or not out.flags.writeable:
        order = "C-contiguous" if len(table.shape) == 1 else f"{layout}-contiguous (each series contiguous)"
        if table.side_by_side() is not None:
            order += f", or {'F' if layout == 'C' else 'C'}-contiguous as y is,"
        raise TypeError(f"out must be a writeable, {order} float64 array")
    if out.shape != table.shape:
        raise ValueError(f"out has shape {out.shape}; the result has shape {table.shape}")
    source = table.source
    if np.may_share_memory(out, source) and (out.ctypes.data != source.ctypes.data or source.strides != out.strides):
        raise ValueError("out overlaps y in part; it may be y itself, or apart from it")
    if len(table.shape) == 1:
        return out.reshape(-1, 1)
    return out if table.axis == 0 else out.T
