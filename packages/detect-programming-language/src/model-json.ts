// Written by tools/train-language-model/train.py; retrain instead of editing.
import type { io } from "@tensorflow/tfjs-core";

export const modelJson: io.ModelJSON = {
 "format": "graph-model",
 "generatedBy": "quendelworth train-language-model",
 "convertedBy": "quendelworth train-language-model",
 "modelTopology": {
  "node": [
   {
    "name": "inputs",
    "op": "Placeholder",
    "input": [],
    "attr": {
     "dtype": {
      "type": "DT_STRING"
     },
     "shape": {
      "shape": {
       "dim": [
        {
         "size": "-1"
        }
       ]
      }
     }
    }
   },
   {
    "name": "empty_string",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_STRING",
       "tensorShape": {}
      }
     },
     "dtype": {
      "type": "DT_STRING"
     }
    }
   },
   {
    "name": "bytes",
    "op": "StringSplit",
    "input": [
     "inputs",
     "empty_string"
    ],
    "attr": {
     "skip_empty": {
      "b": true
     }
    }
   },
   {
    "name": "zero",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_INT32",
       "tensorShape": {}
      }
     },
     "dtype": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "one",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_INT32",
       "tensorShape": {}
      }
     },
     "dtype": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "byte_rows",
    "op": "GatherV2",
    "input": [
     "bytes",
     "zero",
     "one"
    ],
    "attr": {
     "Tparams": {
      "type": "DT_INT32"
     },
     "Tindices": {
      "type": "DT_INT32"
     },
     "batch_dims": {
      "i": "0"
     }
    }
   },
   {
    "name": "batch_size",
    "op": "Shape",
    "input": [
     "inputs"
    ],
    "attr": {
     "T": {
      "type": "DT_STRING"
     },
     "out_type": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "no_weights",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_INT32",
       "tensorShape": {
        "dim": [
         {
          "size": "0"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "bytes_per_row",
    "op": "Bincount",
    "input": [
     "byte_rows",
     "batch_size",
     "no_weights"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "byte_ends",
    "op": "Cumsum",
    "input": [
     "bytes_per_row",
     "zero"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     },
     "exclusive": {
      "b": false
     },
     "reverse": {
      "b": false
     }
    }
   },
   {
    "name": "zero_list",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_INT32",
       "tensorShape": {
        "dim": [
         {
          "size": "1"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "byte_splits",
    "op": "ConcatV2",
    "input": [
     "zero_list",
     "byte_ends",
     "zero"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     },
     "N": {
      "i": "2"
     }
    }
   },
   {
    "name": "bigrams",
    "op": "StringNGrams",
    "input": [
     "bytes:1",
     "byte_splits"
    ],
    "attr": {
     "separator": {
      "s": "IA=="
     },
     "ngram_widths": {
      "list": {
       "i": [
        "2"
       ]
      }
     },
     "left_pad": {
      "s": ""
     },
     "right_pad": {
      "s": ""
     },
     "pad_width": {
      "i": "0"
     },
     "preserve_short_sequences": {
      "b": false
     },
     "Tsplits": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "bucket_ids",
    "op": "StringToHashBucketFast",
    "input": [
     "bigrams"
    ],
    "attr": {
     "num_buckets": {
      "i": "5000"
     }
    }
   },
   {
    "name": "begin_1",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_INT32",
       "tensorShape": {
        "dim": [
         {
          "size": "1"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "end_0",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_INT32",
       "tensorShape": {
        "dim": [
         {
          "size": "1"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "begin_0",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_INT32",
       "tensorShape": {
        "dim": [
         {
          "size": "1"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "end_minus_1",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_INT32",
       "tensorShape": {
        "dim": [
         {
          "size": "1"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "stride_1",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_INT32",
       "tensorShape": {
        "dim": [
         {
          "size": "1"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "split_ends",
    "op": "StridedSlice",
    "input": [
     "bigrams:1",
     "begin_1",
     "end_0",
     "stride_1"
    ],
    "attr": {
     "begin_mask": {
      "i": "0"
     },
     "end_mask": {
      "i": "1"
     },
     "T": {
      "type": "DT_INT32"
     },
     "Index": {
      "type": "DT_INT32"
     },
     "ellipsis_mask": {
      "i": "0"
     },
     "new_axis_mask": {
      "i": "0"
     },
     "shrink_axis_mask": {
      "i": "0"
     }
    }
   },
   {
    "name": "split_starts",
    "op": "StridedSlice",
    "input": [
     "bigrams:1",
     "begin_0",
     "end_minus_1",
     "stride_1"
    ],
    "attr": {
     "begin_mask": {
      "i": "1"
     },
     "end_mask": {
      "i": "0"
     },
     "T": {
      "type": "DT_INT32"
     },
     "Index": {
      "type": "DT_INT32"
     },
     "ellipsis_mask": {
      "i": "0"
     },
     "new_axis_mask": {
      "i": "0"
     },
     "shrink_axis_mask": {
      "i": "0"
     }
    }
   },
   {
    "name": "bigram_total",
    "op": "Size",
    "input": [
     "bigrams"
    ],
    "attr": {
     "T": {
      "type": "DT_STRING"
     },
     "out_type": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "bigram_index",
    "op": "Range",
    "input": [
     "zero",
     "bigram_total",
     "one"
    ],
    "attr": {
     "Tidx": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "split_ends_row",
    "op": "ExpandDims",
    "input": [
     "split_ends",
     "zero"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     },
     "Tdim": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "bigram_index_row",
    "op": "ExpandDims",
    "input": [
     "bigram_index",
     "zero"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     },
     "Tdim": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "bigram_rows_row",
    "op": "UpperBound",
    "input": [
     "split_ends_row",
     "bigram_index_row"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     },
     "out_type": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "bigram_rows",
    "op": "Squeeze",
    "input": [
     "bigram_rows_row"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     },
     "squeeze_dims": {
      "list": {
       "i": [
        "0"
       ]
      }
     }
    }
   },
   {
    "name": "row_starts",
    "op": "GatherV2",
    "input": [
     "bigrams:1",
     "bigram_rows",
     "zero"
    ],
    "attr": {
     "Tparams": {
      "type": "DT_INT32"
     },
     "Tindices": {
      "type": "DT_INT32"
     },
     "batch_dims": {
      "i": "0"
     }
    }
   },
   {
    "name": "place_in_row",
    "op": "Sub",
    "input": [
     "bigram_index",
     "row_starts"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "max_bigrams",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_INT32",
       "tensorShape": {}
      }
     },
     "dtype": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "is_kept",
    "op": "Less",
    "input": [
     "place_in_row",
     "max_bigrams"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "kept_weight",
    "op": "Cast",
    "input": [
     "is_kept"
    ],
    "attr": {
     "SrcT": {
      "type": "DT_BOOL"
     },
     "DstT": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "num_buckets",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_INT32",
       "tensorShape": {}
      }
     },
     "dtype": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "row_offsets",
    "op": "Mul",
    "input": [
     "bigram_rows",
     "num_buckets"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "cells",
    "op": "AddV2",
    "input": [
     "row_offsets",
     "bucket_ids"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "cell_total",
    "op": "Mul",
    "input": [
     "batch_size",
     "num_buckets"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "cell_counts",
    "op": "Bincount",
    "input": [
     "cells",
     "cell_total",
     "kept_weight"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "bag_shape",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_INT32",
       "tensorShape": {
        "dim": [
         {
          "size": "2"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "bucket_counts",
    "op": "Reshape",
    "input": [
     "cell_counts",
     "bag_shape"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     },
     "Tshape": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "bigram_counts",
    "op": "Sub",
    "input": [
     "split_ends",
     "split_starts"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "kept_counts",
    "op": "Minimum",
    "input": [
     "bigram_counts",
     "max_bigrams"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "kept_column",
    "op": "ExpandDims",
    "input": [
     "kept_counts",
     "one"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     },
     "Tdim": {
      "type": "DT_INT32"
     }
    }
   },
   {
    "name": "embedding",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_FLOAT",
       "tensorShape": {
        "dim": [
         {
          "size": "5000"
         },
         {
          "size": "70"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "embedding_sum",
    "op": "MatMul",
    "input": [
     "bucket_counts",
     "embedding"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     },
     "transpose_a": {
      "b": false
     },
     "transpose_b": {
      "b": false
     }
    }
   },
   {
    "name": "kept_float",
    "op": "Cast",
    "input": [
     "kept_column"
    ],
    "attr": {
     "SrcT": {
      "type": "DT_INT32"
     },
     "DstT": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "one_float",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_FLOAT",
       "tensorShape": {}
      }
     },
     "dtype": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "divisor",
    "op": "Maximum",
    "input": [
     "kept_float",
     "one_float"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "embedding_mean",
    "op": "RealDiv",
    "input": [
     "embedding_sum",
     "divisor"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "dense1/kernel",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_FLOAT",
       "tensorShape": {
        "dim": [
         {
          "size": "70"
         },
         {
          "size": "512"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "dense1/bias",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_FLOAT",
       "tensorShape": {
        "dim": [
         {
          "size": "512"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "dense1/matmul",
    "op": "MatMul",
    "input": [
     "embedding_mean",
     "dense1/kernel"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     },
     "transpose_a": {
      "b": false
     },
     "transpose_b": {
      "b": false
     }
    }
   },
   {
    "name": "dense1/add",
    "op": "BiasAdd",
    "input": [
     "dense1/matmul",
     "dense1/bias"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     },
     "data_format": {
      "s": "TkhXQw=="
     }
    }
   },
   {
    "name": "dense1/relu",
    "op": "Relu",
    "input": [
     "dense1/add"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "dense2/kernel",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_FLOAT",
       "tensorShape": {
        "dim": [
         {
          "size": "512"
         },
         {
          "size": "32"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "dense2/bias",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_FLOAT",
       "tensorShape": {
        "dim": [
         {
          "size": "32"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "dense2/matmul",
    "op": "MatMul",
    "input": [
     "dense1/relu",
     "dense2/kernel"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     },
     "transpose_a": {
      "b": false
     },
     "transpose_b": {
      "b": false
     }
    }
   },
   {
    "name": "dense2/add",
    "op": "BiasAdd",
    "input": [
     "dense2/matmul",
     "dense2/bias"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     },
     "data_format": {
      "s": "TkhXQw=="
     }
    }
   },
   {
    "name": "dense2/relu",
    "op": "Relu",
    "input": [
     "dense2/add"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "dense3/kernel",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_FLOAT",
       "tensorShape": {
        "dim": [
         {
          "size": "32"
         },
         {
          "size": "54"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "dense3/bias",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_FLOAT",
       "tensorShape": {
        "dim": [
         {
          "size": "54"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "dense3/matmul",
    "op": "MatMul",
    "input": [
     "dense2/relu",
     "dense3/kernel"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     },
     "transpose_a": {
      "b": false
     },
     "transpose_b": {
      "b": false
     }
    }
   },
   {
    "name": "dense3/add",
    "op": "BiasAdd",
    "input": [
     "dense3/matmul",
     "dense3/bias"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     },
     "data_format": {
      "s": "TkhXQw=="
     }
    }
   },
   {
    "name": "wide/kernel",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_FLOAT",
       "tensorShape": {
        "dim": [
         {
          "size": "5000"
         },
         {
          "size": "54"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "wide/bias",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_FLOAT",
       "tensorShape": {
        "dim": [
         {
          "size": "54"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "wide/matmul",
    "op": "MatMul",
    "input": [
     "bucket_counts",
     "wide/kernel"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     },
     "transpose_a": {
      "b": false
     },
     "transpose_b": {
      "b": false
     }
    }
   },
   {
    "name": "wide/add",
    "op": "BiasAdd",
    "input": [
     "wide/matmul",
     "wide/bias"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     },
     "data_format": {
      "s": "TkhXQw=="
     }
    }
   },
   {
    "name": "logits",
    "op": "AddV2",
    "input": [
     "dense3/add",
     "wide/add"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "probabilities",
    "op": "Softmax",
    "input": [
     "logits"
    ],
    "attr": {
     "T": {
      "type": "DT_FLOAT"
     }
    }
   },
   {
    "name": "label_names",
    "op": "Const",
    "input": [],
    "attr": {
     "value": {
      "tensor": {
       "dtype": "DT_STRING",
       "tensorShape": {
        "dim": [
         {
          "size": "1"
         },
         {
          "size": "54"
         }
        ]
       }
      }
     },
     "dtype": {
      "type": "DT_STRING"
     }
    }
   },
   {
    "name": "label_multiples",
    "op": "ConcatV2",
    "input": [
     "batch_size",
     "begin_1",
     "zero"
    ],
    "attr": {
     "T": {
      "type": "DT_INT32"
     },
     "N": {
      "i": "2"
     }
    }
   },
   {
    "name": "labels",
    "op": "Tile",
    "input": [
     "label_names",
     "label_multiples"
    ],
    "attr": {
     "T": {
      "type": "DT_STRING"
     },
     "Tmultiples": {
      "type": "DT_INT32"
     }
    }
   }
  ],
  "library": {},
  "versions": {
   "producer": 1
  }
 },
 "weightsManifest": [
  {
   "paths": [
    "weights.bin"
   ],
   "weights": [
    {
     "name": "empty_string",
     "shape": [],
     "dtype": "string"
    },
    {
     "name": "zero",
     "shape": [],
     "dtype": "int32"
    },
    {
     "name": "one",
     "shape": [],
     "dtype": "int32"
    },
    {
     "name": "no_weights",
     "shape": [
      0
     ],
     "dtype": "int32"
    },
    {
     "name": "zero_list",
     "shape": [
      1
     ],
     "dtype": "int32"
    },
    {
     "name": "begin_1",
     "shape": [
      1
     ],
     "dtype": "int32"
    },
    {
     "name": "end_0",
     "shape": [
      1
     ],
     "dtype": "int32"
    },
    {
     "name": "begin_0",
     "shape": [
      1
     ],
     "dtype": "int32"
    },
    {
     "name": "end_minus_1",
     "shape": [
      1
     ],
     "dtype": "int32"
    },
    {
     "name": "stride_1",
     "shape": [
      1
     ],
     "dtype": "int32"
    },
    {
     "name": "max_bigrams",
     "shape": [],
     "dtype": "int32"
    },
    {
     "name": "num_buckets",
     "shape": [],
     "dtype": "int32"
    },
    {
     "name": "bag_shape",
     "shape": [
      2
     ],
     "dtype": "int32"
    },
    {
     "name": "embedding",
     "shape": [
      5000,
      70
     ],
     "dtype": "float32",
     "quantization": {
      "dtype": "uint8",
      "min": -1.0469154119491577,
      "scale": 0.007670963044260062
     }
    },
    {
     "name": "one_float",
     "shape": [],
     "dtype": "float32",
     "quantization": {
      "dtype": "uint8",
      "min": 1.0,
      "scale": 1.0
     }
    },
    {
     "name": "dense1/kernel",
     "shape": [
      70,
      512
     ],
     "dtype": "float32",
     "quantization": {
      "dtype": "uint8",
      "min": -0.918856143951416,
      "scale": 0.006668523246166753
     }
    },
    {
     "name": "dense1/bias",
     "shape": [
      512
     ],
     "dtype": "float32",
     "quantization": {
      "dtype": "uint8",
      "min": -0.043907154351472855,
      "scale": 0.0007225868310414108
     }
    },
    {
     "name": "dense2/kernel",
     "shape": [
      512,
      32
     ],
     "dtype": "float32",
     "quantization": {
      "dtype": "uint8",
      "min": -0.5272567868232727,
      "scale": 0.004914722021888284
     }
    },
    {
     "name": "dense2/bias",
     "shape": [
      32
     ],
     "dtype": "float32",
     "quantization": {
      "dtype": "uint8",
      "min": -0.020460277795791626,
      "scale": 0.0003951144861240013
     }
    },
    {
     "name": "dense3/kernel",
     "shape": [
      32,
      54
     ],
     "dtype": "float32",
     "quantization": {
      "dtype": "uint8",
      "min": -1.0669807195663452,
      "scale": 0.006147211205725576
     }
    },
    {
     "name": "dense3/bias",
     "shape": [
      54
     ],
     "dtype": "float32",
     "quantization": {
      "dtype": "uint8",
      "min": -0.043069448322057724,
      "scale": 0.0003380594738558227
     }
    },
    {
     "name": "wide/kernel",
     "shape": [
      5000,
      54
     ],
     "dtype": "float32",
     "quantization": {
      "dtype": "uint8",
      "min": -0.3380914628505707,
      "scale": 0.0021793453132405
     }
    },
    {
     "name": "wide/bias",
     "shape": [
      54
     ],
     "dtype": "float32",
     "quantization": {
      "dtype": "uint8",
      "min": -0.043069448322057724,
      "scale": 0.0003380594738558227
     }
    },
    {
     "name": "label_names",
     "shape": [
      1,
      54
     ],
     "dtype": "string"
    }
   ]
  }
 ],
 "signature": {
  "inputs": {
   "inputs": {
    "name": "inputs:0",
    "dtype": "DT_STRING",
    "tensorShape": {
     "dim": [
      {
       "size": "-1"
      }
     ]
    }
   }
  },
  "outputs": {
   "probabilities": {
    "name": "probabilities:0",
    "dtype": "DT_FLOAT",
    "tensorShape": {
     "dim": [
      {
       "size": "-1"
      },
      {
       "size": "54"
      }
     ]
    }
   },
   "labels": {
    "name": "labels:0",
    "dtype": "DT_STRING",
    "tensorShape": {
     "dim": [
      {
       "size": "-1"
      },
      {
       "size": "54"
      }
     ]
    }
   }
  }
 }
};
