select/**/*/**/from
secret where a = "from t" # x